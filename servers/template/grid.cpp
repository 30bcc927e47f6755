// The debug grid's columns: which data codes the tank definition rows use,
// and the grid's layout at every start.

#include "servers/template/onlineserver.h"

#include "platform/runtime/error.h"

#include <QStringList>
#include <algorithm>

namespace servers {

const std::array<const char*, GridCodeCount> GridCodes{
    "UN", "UC", "IN", "IC", "PR", "DE", "TA", "TL", "TM", "TH", "LR",
    "VO", "WE", "VR", "VP", "UH", "UL", "IH", "IL", "GL", "TN",
    "un", "uc", "in", "ic", "de", "ta", "lr", "vo", "we", "vr", "vp",
};

const std::array<const char*, GridCodeCount> GridHeaders{
    "Ullage",     "C. Ull",     "Innage",     "C. Inn",      "Pressure",     "Density",      "Temp Avg",
    "Temp L",     "Temp M",     "Temp H",     "Lvl Rate",    "Volume",       "Weight",       "VolRate",
    "V Pcnt",     "U H Lim",    "U L Lim",    "I H Lim",     "I L Lim",      "Grade",        "IFName",
    "Ullage Out", "C. Ull Out", "Innage Out", "C. Inn Out",  "Density Out",  "Temp Avg Out", "Lvl Rate Out",
    "Volume Out", "Weight Out", "VolRate Out", "V Pcnt Out",
};

int gridCodeIndex(const QString& code)
{
    for (int i = 0; i < GridCodeCount; ++i)
        if (code == QLatin1String(GridCodes[std::size_t(i)]))
            return i;
    return -1;
}

void OnlineServer::MarkColumnUsed(const QString& code)
{
    // Ship values have no column of their own: their rows show in the innage
    // column (the tank row that carries them has an innage slot).
    static const QStringList shipCodes{QStringLiteral("DA"), QStringLiteral("DF"), QStringLiteral("DS"),
                                       QStringLiteral("DP"), QStringLiteral("TR"), QStringLiteral("HE"),
                                       QStringLiteral("GM"), QStringLiteral("BM"), QStringLiteral("SF")};
    static const QStringList shipCodesOut{QStringLiteral("da"), QStringLiteral("df"), QStringLiteral("ds"),
                                          QStringLiteral("dp"), QStringLiteral("tr"), QStringLiteral("he"),
                                          QStringLiteral("gm"), QStringLiteral("bm"), QStringLiteral("sf")};
    int index = gridCodeIndex(code);
    if (shipCodes.contains(code))
        index = gridCodeIndex(QStringLiteral("IN"));
    else if (shipCodesOut.contains(code))
        index = gridCodeIndex(QStringLiteral("in"));
    if (index >= 0)
        st.GridColumns[std::size_t(index)].Used = true;
}

bool OnlineServer::SetColumns(int32_t& count)
{
    try {
        count = 2;
        FlexGrid& grid = *form().mfgOnline;
        if (grid.rows() < 1) // the header row must exist
            runtime::raise(runtime::err::SubscriptOutOfRange);
        for (int i = 0; i < GridCodeCount; ++i) {
            GridColumn& column = st.GridColumns[std::size_t(i)];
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

    int widestTag = 0;
    int widestName = 0;
    for (int i = 1; i <= tanks; ++i) {
        const core::TankRecord& tank = core.tankAt(i);
        grid.setTextMatrix(i, 0, tank.Tag);
        grid.setTextMatrix(i, 1, tank.Name);
        widestTag = std::max(widestTag, grid.textWidthTwips(tank.Tag));
        widestName = std::max(widestName, grid.textWidthTwips(tank.Name));
    }
    grid.setColWidthTwips(0, widestTag + 100);
    grid.setColWidthTwips(1, widestName + 100);
    grid.setColAlignmentLeft(0);
    grid.setColAlignmentLeft(1);
}

} // namespace servers
