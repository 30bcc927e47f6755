#include "servers/tankscan/tankscan.h"

#include "platform/runtime/arrays.h"
#include "servers/template/datacodes.h"

#include <type_traits>
#include <variant>

namespace tankscan {

using runtime::element;

void TankscanServer::Startup(int32_t row, int32_t tank)
{
    const core::SDRow& sd = element(core.state.SDRows, row);
    core::TankRecord& t = core.tankAt(tank);
    const servers::DataCode* c = rowOfTank(row, tank);
    if (!c || c->saab.setup == servers::Setup::None)
        return;
    const bool ignore = core.state.IgnoreGainAndOffset;
    const double gain = ignore ? 1.0 : sd.Gain;
    const double offset = ignore ? 0.0 : sd.Offset;
    const bool writable = c->direction == servers::Direction::Write;

    // A quantity set up afresh: no value yet; one that is read stays in
    // error until its first good reading.
    auto setUp = [&](auto& slot) {
        slot.Exist = true;
        slot.Writable = writable;
        if constexpr (!std::is_same_v<std::remove_reference_t<decltype(slot)>, core::TextSlot>) {
            slot.Value = 0;
            slot.Gain = gain;
            slot.Offset = offset;
        }
        if (!writable) {
            slot.Error = true;
            slot.ErrorDesc = QStringLiteral("Startup");
        }
    };

    switch (c->saab.setup) {
    case servers::Setup::ColumnOnly:
        MarkColumnUsed(sd.DataCode);
        return;
    case servers::Setup::Slot:
    case servers::Setup::Level:
        MarkColumnUsed(sd.DataCode);
        std::visit([&](auto* slot) { setUp(*slot); }, core::slot(t, *c->slot));
        // A level rate from the outside system, or one that clients write,
        // is not computed here: the filter would overwrite it.
        if (*c->slot == core::Quantity::LevelRate)
            t.ComputeLevelRate = false;
        return;
    case servers::Setup::Ship: {
        // Ship rows show in the read Innage column, whichever way they go.
        MarkColumnUsed(QStringLiteral("IN"));
        setUp(t.Innage);
        core::ShipValue& v = (writable ? core.state.ShipValuesOut : core.state.ShipValuesIn)[*c->ship];
        v.Value = 0;
        v.Exist = true;
        if (writable)
            v.Writable = true;
        v.Gain = gain;
        v.Offset = offset;
        v.TankIndex = tank;
        return;
    }
    default:
        return;
    }
}

void TankscanServer::numberBlocksByTank()
{
    // The blocks were built from positions; from here on Number names the
    // tank of the block's first row.
    for (int16_t q = 1; q <= questions.QueryCount; ++q) {
        servers::Query& query = element(questions.Queries, q);
        const int32_t tank = element(questions.RowTankIndex, element(questions.QueryFirstRow, q));
        if (tank > 0)
            query.Number = static_cast<int16_t>(tank);
    }
}

} // namespace tankscan
