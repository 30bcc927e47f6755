// The set-up of a tank definition row's slot or ship value at every start,
// by the set-up kind of its data code.

#include "servers/template/onlineserver.h"

#include "platform/runtime/arrays.h"

#include <type_traits>
#include <variant>

namespace servers {

using core::Quantity;
using core::Ship;

namespace {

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

// A value that clients write, unscaled and free of error.
template <class Slot>
void setUpClientValue(Slot& slot)
{
    slot.Exist = true;
    slot.Writable = true;
    slot.Gain = 1.0;
    slot.Offset = 0.0;
    slot.Error = false;
    slot.ErrorDesc.clear();
}

} // namespace

const DataCode* OnlineServer::rowOfTank(int32_t row, int32_t tank)
{
    runtime::element(questions.RowTankIndex, row) = tank;
    return findDataCode(runtime::element(core.state.SDRows, row).DataCode);
}

int32_t OnlineServer::setUpRow(int32_t row, int32_t tank, const DataCode& c, Setup setup)
{
    const core::SDRow& sd = runtime::element(core.state.SDRows, row);
    core::TankRecord& t = core.tankAt(tank);
    const bool ignore = core.state.IgnoreGainAndOffset;
    const double gain = ignore ? 1.0 : sd.Gain;
    const double offset = ignore ? 0.0 : sd.Offset;
    const bool writable = c.direction == Direction::Write;

    switch (setup) {
    case Setup::None:
    case Setup::ColumnOnly:
        return 0;
    case Setup::Slot:
    case Setup::Level:
        std::visit([&](auto* slot) { setUpSlot(*slot, writable, gain, offset); }, core::slot(t, *c.slot));
        if (setup == Setup::Level) {
            t.ComputeLevelRate = true;
            t.LevelRate.Exist = true;
            t.SampleTime = 0;
            t.LevelRate.Value = 0;
            t.FilteredLevel = 0;
            t.LastSampleTime = 0;
        }
        // A level rate read from the outside system replaces the computed one.
        if (!writable && *c.slot == Quantity::LevelRate)
            t.ComputeLevelRate = false;
        return 0;
    case Setup::Flexible: {
        core::MeasuredSlot& s = *std::get<core::MeasuredSlot*>(core::slot(t, *c.slot));
        s.Exist = true;
        s.SetValue = 0;
        s.Writable = writable;
        s.Gain = gain;
        s.Offset = offset;
        s.Error = false;
        s.ErrorDesc.clear();
        return 0;
    }
    case Setup::Ship: {
        // A ship value shows through the Innage slot of its row's tank.
        setUpSlot(t.Innage, writable, gain, offset);
        if (!writable) {
            core::ShipValue& v = core.state.ShipValuesIn[*c.ship];
            v.Exist = true;
            v.Gain = gain;
            v.Offset = offset;
            v.TankIndex = tank;
            v.Value = 10.0;
        } else {
            core::ShipValue& v = core.state.ShipValuesOut[*c.ship];
            v.Writable = true;
            v.Exist = true;
            v.Gain = gain;
            v.Offset = offset;
            v.TankIndex = tank;
        }
        return 0;
    }
    case Setup::WaterColumn: {
        // A water-column reading, shown as the tank's innage.
        setUpSlot(t.Innage, false, gain, offset);
        if (const std::optional<Ship> draught = draughtOfTag(t.Tag)) {
            // A draught gauge: the reading is divided by the sea-water density
            // that a client keeps in the common data under key 1.
            core::ShipValue& v = core.state.ShipValuesIn[*draught];
            v.Writable = false;
            v.Exist = true;
            v.Gain = gain;
            v.Offset = offset;
            v.TankIndex = tank;
            return CommonDataIndex(1);
        }
        // Any other tank: its density and mechanical offset are written by
        // clients, whatever the settings say of gains and offsets.
        setUpClientValue(t.Density);
        t.Density.SetValue = 1.0;
        setUpClientValue(t.VolumeOfAtmosphere);
        t.VolumeOfAtmosphere.Value = 0.0;
        return 0;
    }
    }
    return 0;
}

} // namespace servers
