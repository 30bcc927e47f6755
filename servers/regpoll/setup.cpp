#include "servers/regpoll/regpoll.h"

#include "platform/runtime/arrays.h"
#include "servers/template/datacodes.h"

namespace regpoll {

void RegpollServer::Startup(int32_t row, int32_t tank)
{
    const core::SDRow& sd = runtime::element(core.state.SDRows, row);
    runtime::element(questions.RowTankIndex, row) = tank;

    const servers::DataCode* c = servers::findDataCode(sd.DataCode);
    if (!c)
        return;
    const servers::ModbusMasterUse& use = c->regpoll;
    if (!use.setupMarks.empty())
        MarkColumnUsed(QString::fromLatin1(use.setupMarks.data(), qsizetype(use.setupMarks.size())));
    if (const int32_t densityIndex = setUpRow(row, tank, *c, use.setup))
        SeaWaterDensityIndex = densityIndex;
}

} // namespace regpoll
