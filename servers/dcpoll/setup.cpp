#include "servers/dcpoll/dcpoll.h"

#include "platform/runtime/arrays.h"
#include "servers/template/datacodes.h"

#include <type_traits>
#include <variant>

namespace dcpoll {

using runtime::element;

void DcpollServer::Startup(int32_t row, int32_t tank)
{
    const RowSetup rs = beginRowSetup(row, tank);
    if (!rs.code)
        return;
    const servers::DataCode* c = rs.code;
    const bool writable = rs.writable;
    core::TankRecord& t = core.tankAt(tank);
    const QString code = QString::fromLatin1(c->code.data(), qsizetype(c->code.size()));
    // Every set-up value starts at 0; a read value (and the Innage of any
    // ship row) is in error until the first good reply.
    auto setUp = [&](auto& slot, bool startInError) {
        slot.Exist = true;
        slot.Value = 0;
        slot.Writable = writable;
        slot.Gain = rs.gain;
        slot.Offset = rs.offset;
        if (startInError) {
            slot.Error = true;
            slot.ErrorDesc = QStringLiteral("Startup");
        }
    };

    switch (c->dcpoll.setup) {
    case servers::Setup::None:
    case servers::Setup::Level:
    case servers::Setup::WaterColumn:
    case servers::Setup::Flexible: // no DC2000 row
        return;
    case servers::Setup::ColumnOnly:
        MarkColumnUsed(code);
        return;
    case servers::Setup::Slot:
        MarkColumnUsed(code);
        std::visit(
            [&](auto* slot) {
                if constexpr (!std::is_same_v<std::remove_pointer_t<decltype(slot)>, core::TextSlot>)
                    setUp(*slot, !writable);
            },
            core::slot(t, *c->slot));
        // A level rate read from the DC2000 replaces the computed one.
        if (*c->slot == core::Quantity::LevelRate && !writable)
            t.ComputeLevelRate = false;
        return;
    case servers::Setup::Ship: {
        // A ship value shows through the Innage slot of its row's tank.
        setUp(t.Innage, true);
        core::ShipValue& v = writable ? core.state.ShipValuesOut[*c->ship] : core.state.ShipValuesIn[*c->ship];
        if (writable)
            v.Writable = true;
        v.Exist = true;
        v.Gain = rs.gain;
        v.Offset = rs.offset;
        v.Value = 0;
        v.TankIndex = tank;
        return;
    }
    }
}

} // namespace dcpoll
