// The debug screen: one grid row per tank definition row with the last
// register served for it, and the ship values as text lines.

#include "servers/busreply/busreply.h"

#include "platform/runtime/arrays.h"

namespace busreply {

void BusreplyServer::setUpRowGrid()
{
    servers::FlexGrid& grid = *form().mfgOnline;
    const int32_t rows = core.state.SDRowCount;
    grid.setCols(3);
    grid.setRows(rows + 1);
    grid.setCols(3);
    grid.setFixedCols(2);
    grid.setFixedRows(1);
    grid.setColWidthTwips(2, 800);
    std::vector<std::pair<QString, QString>> tagsAndNames;
    for (int32_t i = 1; i <= rows; ++i) {
        const core::SDRow& row = runtime::element(core.state.SDRows, i);
        tagsAndNames.emplace_back(row.Tag, row.Name);
    }
    grid.setTagNameColumns(tagsAndNames);
}

void BusreplyServer::OutPutOneData(int32_t row, const QString& text)
{
    servers::FlexGrid& grid = *form().mfgOnline;
    grid.setRedraw(false);
    grid.setTextMatrix(row, 2, text);
    grid.setRedraw(true);
}

void BusreplyServer::UpdateDebugScreen()
{
    showShipValues([](double value) { return value; });
}

} // namespace busreply
