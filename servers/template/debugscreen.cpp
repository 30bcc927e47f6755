// The debug screen after every poll cycle: the ship values as text lines and
// the tank table in the grid.

#include "servers/template/onlineserver.h"

#include "platform/runtime/numbers.h"

#include <QPlainTextEdit>

namespace servers {

namespace {

constexpr quint32 LightRed = 0x8080FF;  // colour value 0x00BBGGRR
constexpr quint32 LightCyan = 0xFFFF80;

QString shipLines(const core::ShipValues& in, const core::ShipValues& out, const std::function<double(double)>& shownOut,
                  const DebugScreenStyle& style)
{
    using core::Ship;
    auto shown = [&](double value) { return style.zeroNoValue ? OnlineWindow::ValueOrZero(value) : value; };
    auto fixed2 = [&](double value) { return runtime::formatNumber(shown(value), QStringLiteral("#0.00")); };
    auto line = [](const char* label, const QString& inText, const QString& outText) {
        return QString::fromLatin1(label) + inText + QStringLiteral(" (") + outText + QStringLiteral(")\r\n");
    };
    auto draught = [&](const char* label, Ship s) { return line(label, fixed2(in[s].Value), fixed2(shownOut(out[s].Value))); };
    // Bending moment and shear force are large numbers: the incoming value in
    // full, the outgoing one whole.
    auto strength = [&](const char* label, Ship s) {
        return line(label, runtime::numberText(shown(in[s].Value)),
                    runtime::formatNumber(shown(shownOut(out[s].Value)), QStringLiteral("#0")));
    };
    return draught("Draught Fwd ", Ship::DraftFore) + draught("Draught Aft ", Ship::DraftAft)
        + draught("Draught Stb ", Ship::DraftStb) + draught("Draught Port ", Ship::DraftPort)
        + draught("Trim ", Ship::Trim) + draught("List ", Ship::List)
        + (style.totalRateLine ? draught("TotalRate ", Ship::TotalRate) : QString()) + draught("GM ", Ship::GM)
        + strength("BM ", Ship::MaxBM) + strength("SF ", Ship::MaxSF);
}

} // namespace

void OnlineServer::showShipValues(const std::function<double(double)>& shownOut, const DebugScreenStyle& style)
{
    form().txtSD->setPlainText(shipLines(core.state.ShipValuesIn, core.state.ShipValuesOut, shownOut, style));
}

void OnlineServer::refreshDebugScreen(const std::function<double(double)>& shownOut, const DebugScreenStyle& style)
{
    OnlineWindow& w = form();
    showShipValues(shownOut, style);

    FlexGrid& grid = *w.mfgOnline;
    // The grid column of a code, -1 when no row uses the code.
    auto columnOf = [this](const char* code) {
        const GridColumn& gc = GridColumns[std::size_t(gridCodeIndex(QLatin1String(code)))];
        return gc.Used && gc.Column >= 2 ? int(gc.Column) : -1;
    };

    grid.setRedraw(false);
    for (int i = 1; i <= core.state.TankCount; ++i) {
        core::TankRecord& t = core.tankAt(i);
        auto put = [&](const char* code, const QString& text) {
            const int col = columnOf(code);
            if (col >= 0)
                grid.setTextMatrix(i, col, text);
        };
        auto colour = [&](const char* code, quint32 value) {
            const int col = columnOf(code);
            if (col >= 0)
                grid.setCellBackColor(i, col, value);
        };
        auto number = [](double value, const char* pattern) {
            return runtime::formatNumber(value, QString::fromLatin1(pattern));
        };
        // A quantity that a client writes shows the written value in its
        // "Out" column; one that is read (and one shown as read whichever
        // way it goes) shows the read value, light red on error.
        const bool levels = style.levelsReadOnly;
        auto measured = [&](const core::MeasuredSlot& slot, const char* readCode, const char* writeCode,
                            const char* pattern, bool asRead = false) {
            if (!slot.Exist)
                return;
            if (slot.Writable && !asRead) {
                put(writeCode, number(slot.SetValue, pattern));
                return;
            }
            colour(readCode, slot.Error ? LightRed : 0);
            put(readCode, number(slot.Value, pattern));
        };
        auto plain = [&](const auto& slot, const char* code, const char* pattern) {
            if (slot.Exist)
                put(code, number(slot.Value, pattern));
        };

        measured(t.Ullage, "UN", "un", "#0.000", levels);
        measured(t.CorrectedUllage, "UC", "uc", "#0.000", levels);
        measured(t.Innage, "IN", "in", "#0.000", levels);
        measured(t.CorrectedInnage, "IC", "ic", "#0.000", levels);
        plain(t.Pressure, "PR", "#0.000");
        measured(t.Density, "DE", "de", "#0.000", levels);
        measured(t.TempAverage, "TA", "ta", "#0.00", levels);
        plain(t.Temp1, "TL", "#0.00");
        plain(t.Temp2, "TM", "#0.00");
        plain(t.Temp3, "TH", "#0.00");
        if (t.LevelRate.Exist) {
            // The level rate has one value for both directions; shown as a
            // level is, every tank's rate goes to LR, written or not.
            if (style.writtenRates && t.LevelRate.Writable && !levels) {
                put("lr", number(t.LevelRate.Value, "#0.00"));
            } else {
                if (style.levelRateColour && (levels || !t.LevelRate.Writable))
                    colour("LR", t.ComputeLevelRate ? LightCyan : 0);
                put("LR", number(t.LevelRate.Value, "#0.00"));
            }
        }
        measured(t.Volume, "VO", "vo", "#0.00");
        measured(t.Weight, "WE", "we", "#0.00");
        if (style.writtenRates) {
            measured(t.VolumeRate, "VR", "vr", "#0.00");
            measured(t.Percent, "VP", "vp", "#0.0");
        } else {
            plain(t.VolumeRate, "VR", "#0.00");
            plain(t.Percent, "VP", "#0.0");
        }
        plain(t.UllageLimit, "UH", "#0.00");
        plain(t.InnageLimit, "IH", "#0.00");
        if (style.lowLimits) {
            plain(t.UllageLimit, "UL", "#0.00");
            plain(t.InnageLimit, "IL", "#0.00");
        }
        if (t.Gradelabel.Exist)
            put("GL", t.Gradelabel.Value);
        if (t.TanknameSaab.Exist)
            put("TN", t.TanknameSaab.Value);
    }
    grid.setRedraw(true);
}

} // namespace servers
