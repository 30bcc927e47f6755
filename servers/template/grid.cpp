// The debug grid's columns: which data codes the tank definition rows use,
// and the grid's layout at every start.

#include "servers/template/onlineserver.h"

#include "platform/runtime/error.h"

#include <algorithm>

namespace servers {

void OnlineServer::MarkColumnUsed(const QString& code)
{
    // Ship values have no column of their own: the data-code table sends
    // them to the innage columns (the tank row that carries them has an
    // innage slot).
    const int index = gridColumnMarkedBy(code);
    if (index >= 0)
        GridColumns[std::size_t(index)].Used = true;
}

bool OnlineServer::SetColumns(int32_t& count)
{
    try {
        count = 2;
        FlexGrid& grid = *form().mfgOnline;
        if (grid.rows() < 1) // the header row must exist
            runtime::raise(runtime::err::SubscriptOutOfRange);
        for (int i = 0; i < GridCodeCount; ++i) {
            GridColumn& column = GridColumns[std::size_t(i)];
            if (!column.Used)
                continue;
            column.Column = static_cast<int16_t>(count);
            grid.setTextMatrix(0, count, QString::fromLatin1(GridHeaders[std::size_t(i)]));
            ++count;
        }
        return true;
    } catch (const runtime::Error& e) {
        core.WriteLog(QStringLiteral("SetColumns - ") + QString::number(e.number()) + QStringLiteral(", ")
                          + e.description(),
                      1);
        return false;
    }
}

void OnlineServer::SetupGrid()
{
    FlexGrid& grid = *form().mfgOnline;
    grid.setCols(50); // room for every header
    int32_t count = 0;
    if (!SetColumns(count))
        return;

    const int tanks = core.state.TankCount;
    grid.setRows(tanks + 1);
    grid.setCols(count);
    grid.setFixedCols(2);
    grid.setFixedRows(1);
    for (int c = 2; c < count; ++c)
        grid.setColWidthTwips(c, 800);

    std::vector<std::pair<QString, QString>> tagsAndNames;
    for (int i = 1; i <= tanks; ++i)
        tagsAndNames.emplace_back(core.tankAt(i).Tag, core.tankAt(i).Name);
    grid.setTagNameColumns(tagsAndNames);
}

} // namespace servers
