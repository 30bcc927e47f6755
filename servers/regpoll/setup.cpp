/*
 * When rowOfTank gives a data code for the row, that code's set-up marks flag their columns as
 * used, and a nonzero index returned by setUpRow becomes the sea-water density entry.
 */
#include "servers/regpoll/regpoll.h"

#include "servers/template/datacodes.h"

namespace regpoll {

void RegpollServer::Startup(int32_t row, int32_t tank)
{
    const servers::DataCode* c = rowOfTank(row, tank);
    if (!c)
        return;
    const servers::ModbusMasterUse& use = c->regpoll;
    if (!use.setupMarks.empty())
        MarkColumnUsed(QString::fromLatin1(use.setupMarks.data(), qsizetype(use.setupMarks.size())));
    if (const int32_t densityIndex = setUpRow(row, tank, *c, use.setup))
        SeaWaterDensityIndex = densityIndex;
}

} // namespace regpoll
