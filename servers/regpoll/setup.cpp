#include "servers/regpoll/regpoll.h"

#include "platform/runtime/arrays.h"
#include "platform/runtime/error.h"

#include <type_traits>
#include <variant>

namespace regpoll {

using runtime::element;

using core::Quantity;
using core::Ship;

namespace {

// A row's data code and the quantity slot or ship value that it sets up.
struct SlotCode {
    const char* read;
    const char* written;
    Quantity quantity;
    bool levelStart; // the read code starts the level-rate computation
};

constexpr SlotCode SlotCodes[] = {
    {"UN", "un", Quantity::Ullage, true},
    {"UC", "uc", Quantity::CorrectedUllage, true},
    {"IN", "in", Quantity::Innage, true},
    {"IC", "ic", Quantity::CorrectedInnage, true},
    {"PR", "pr", Quantity::Pressure, false},
    {"DE", "de", Quantity::Density, false},
    {"TA", "ta", Quantity::TempAverage, false},
    {"TL", "tl", Quantity::Temp1, false},
    {"TM", "tm", Quantity::Temp2, false},
    {"TH", "th", Quantity::Temp3, false},
    {"LR", "lr", Quantity::LevelRate, false},
    {"VO", "vo", Quantity::Volume, false},
    {"WE", "we", Quantity::Weight, false},
    {"VR", "vr", Quantity::VolumeRate, false},
    {"VP", "vp", Quantity::Percent, false},
    {"UH", "uh", Quantity::UllageLimit, false},
    {"UL", "ul", Quantity::UllageLimit, false},
    {"IH", "ih", Quantity::InnageLimit, false},
    {"IL", "il", Quantity::InnageLimit, false},
};

constexpr ShipCode ShipCodes[] = {
    {"DA", "da", Ship::DraftAft}, {"DF", "df", Ship::DraftFore}, {"DS", "ds", Ship::DraftStb},
    {"DP", "dp", Ship::DraftPort}, {"TR", "tr", Ship::Trim},     {"HE", "he", Ship::List},
    {"GM", "gm", Ship::GM},        {"BM", "bm", Ship::MaxBM},     {"SF", "sf", Ship::MaxSF},
};

// The draught that a water-column tank gauges, by the tank's tag.
constexpr ShipCode DraughtTags[] = {
    {"DA", "", Ship::DraftAft}, {"DF", "", Ship::DraftFore}, {"DS", "", Ship::DraftStb}, {"DP", "", Ship::DraftPort},
};

template <class Slot>
void setUpSlot(Slot& slot, bool writable, double gain, double offset)
{
    slot.Exist = true;
    slot.Writable = writable;
    if constexpr (!std::is_same_v<Slot, core::TextSlot>) {
        slot.Gain = gain;
        slot.Offset = offset;
    }
    // A read value is in error until the first good reply brings it.
    if (!writable) {
        slot.Error = true;
        slot.ErrorDesc = QStringLiteral("Startup");
    }
}

} // namespace

void RegpollServer::Startup(int32_t row, int32_t tank)
{
    const core::SDRow& sd = element(core.state.SDRows, row);
    core::TankRecord& t = core.tankAt(tank);
    const QString& code = sd.DataCode;

    const bool ignore = core.state.IgnoreGainAndOffset;
    const double gain = ignore ? 1.0 : sd.Gain;
    const double offset = ignore ? 0.0 : sd.Offset;
    // A lower-case code is written to the outside system, any other is read.
    const bool writable = code.left(1) != code.left(1).toUpper();

    element(st.RowTankIndex, row) = tank;

    for (const SlotCode& c : SlotCodes) {
        const bool isRead = code == QLatin1String(c.read);
        if (!isRead && code != QLatin1String(c.written))
            continue;
        MarkColumnUsed(code);
        std::visit([&](auto* slot) { setUpSlot(*slot, writable, gain, offset); }, core::slot(t, c.quantity));
        if (isRead && c.levelStart) {
            t.ComputeLevelRate = true;
            t.LevelRate.Exist = true;
            t.SampleTime = 0;
            t.LevelRate.Value = 0;
            t.FilteredLevel = 0;
            t.LastSampleTime = 0;
        }
        // A level rate read from the outside system replaces the computed one.
        if (isRead && c.quantity == Quantity::LevelRate)
            t.ComputeLevelRate = false;
        return;
    }

    if (code == QLatin1String("GL") || code == QLatin1String("gl") || code == QLatin1String("TN")
        || code == QLatin1String("tn")) {
        MarkColumnUsed(code);
        return;
    }

    for (const ShipCode& c : ShipCodes) {
        if (code != QLatin1String(c.read) && code != QLatin1String(c.written))
            continue;
        // A ship value shows through the Innage slot of its row's tank.
        setUpSlot(t.Innage, writable, gain, offset);
        if (!writable) {
            core::ShipValue& v = core.state.ShipValuesIn[c.ship];
            v.Exist = true;
            v.Gain = gain;
            v.Offset = offset;
            v.TankIndex = tank;
            v.Value = 10.0;
        } else {
            core::ShipValue& v = core.state.ShipValuesOut[c.ship];
            v.Writable = true;
            v.Exist = true;
            v.Gain = gain;
            v.Offset = offset;
            v.TankIndex = tank;
        }
        return;
    }

    if (code == QLatin1String("WC")) {
        // A water-column reading, shown as the tank's innage.
        MarkColumnUsed(QStringLiteral("IN"));
        t.Innage.Exist = true;
        t.Innage.Writable = writable;
        t.Innage.Gain = gain;
        t.Innage.Offset = offset;
        t.Innage.Error = true;
        t.Innage.ErrorDesc = QStringLiteral("Startup");

        for (const ShipCode& d : DraughtTags) {
            if (t.Tag != QLatin1String(d.read))
                continue;
            // A draught gauge: the reading is divided by the sea-water density
            // that a client keeps in the common data under key 1.
            core::ShipValue& v = core.state.ShipValuesIn[d.ship];
            v.Writable = false;
            v.Exist = true;
            v.Gain = gain;
            v.Offset = offset;
            v.TankIndex = tank;
            st.SeaWaterDensityIndex = CommonDataIndex(1);
            return;
        }

        // Any other tank: its density and mechanical offset are written by
        // clients, whatever the settings say of gains and offsets.
        t.Density.Exist = true;
        t.Density.SetValue = 1.0;
        t.Density.Writable = true;
        t.Density.Gain = 1.0;
        t.Density.Offset = 0.0;
        t.Density.Error = false;
        t.Density.ErrorDesc.clear();
        t.VolumeOfAtmosphere.Exist = true;
        t.VolumeOfAtmosphere.Value = 0.0;
        t.VolumeOfAtmosphere.Writable = true;
        t.VolumeOfAtmosphere.Gain = 1.0;
        t.VolumeOfAtmosphere.Offset = 0.0;
        t.VolumeOfAtmosphere.Error = false;
        t.VolumeOfAtmosphere.ErrorDesc.clear();
    }
}

} // namespace regpoll
