// The slave address and strength rows, and the slot set-up of every row.

#include "servers/busreply/busreply.h"

#include "platform/runtime/arrays.h"
#include "platform/runtime/appinfo.h"
#include "platform/runtime/error.h"
#include "platform/runtime/msgbox.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/process.h"
#include "servers/template/modbus_frames.h"

#include <type_traits>
#include <utility>
#include <variant>

namespace busreply {

using servers::busreply::isStrengthCode;

void BusreplyServer::QueryCreate()
{
    core::CoreState& s = core.state;
    s.Section = QStringLiteral("QueryCreate");
    s.CommonData = std::vector<core::CommonDataEntry>(1);
    StrengthRows = false;
    bool differing = false;

    const int32_t rows = s.SDRowCount;
    if (rows < 1) {
        // Said at a level that shows, before the reader ends the process.
        core.WriteLog(QStringLiteral("No BUSREPLY rows in sdfile.1"), 1);
        runtime::raise(runtime::err::SubscriptOutOfRange);
    }
    const core::SDRow& first = runtime::element(s.SDRows, 1);
    SlaveAddress = runtime::textToInt32(first.Link2);
    runtime::textToInt16(first.Link2);
    runtime::textToInt32(first.Link3);
    StrengthRows = isStrengthCode(first.DataCode);

    for (int32_t i = 2; i <= rows; ++i) {
        const core::SDRow& row = runtime::element(s.SDRows, i);
        if (runtime::textToDouble(row.Link2) != SlaveAddress) {
            core.WriteLog(QStringLiteral("Differing MODBUS Slave Address. ") + QStringLiteral("Row ") + QString::number(i)
                              + QStringLiteral(" in sdfile.1 : ") + row.Name,
                          0);
            differing = true;
        }
        runtime::textToInt16(row.Link2);
        runtime::textToInt32(row.Link3);
        if (isStrengthCode(row.DataCode))
            StrengthRows = true;
    }
    if (differing) {
        runtime::messageBox(QStringLiteral("Differing MODBUS Slave Addresses found, see logfile. Terminating!"),
                            runtime::vbOKOnly, runtime::appInfo().title);
        runtime::endProcess(1);
    }
    for (int32_t i = 1; i <= rows; ++i)
        runtime::textToInt32(runtime::element(s.SDRows, i).Link1);
    // A row that no question can name is never served, and the log says so
    // once: register 100.5 would stand in for 100, and slave 0 (the
    // broadcast) or 248 to 255 would answer where no slave may.
    RowAddresses.clear();
    for (int32_t i = 1; i <= rows; ++i) {
        const core::SDRow& row = runtime::element(s.SDRows, i);
        const double reg = runtime::textToDouble(row.Link3);
        const servers::modbus::RangeCheck range = servers::modbus::servedRegisterRange(runtime::textToDouble(row.Link2), reg);
        const bool servable = range.fault == servers::modbus::RangeFault::None;
        RowAddresses.push_back({runtime::textToDouble(row.Link1), reg, servable});
        if (!servable)
            core.WriteLog(QStringLiteral("Row %1 (%2:%3): %4, the row is not served").arg(i).arg(row.Tag, row.DataCode, range.text), 1);
    }
    core.WriteLog(QStringLiteral("SUCCESS - Section: ") + s.Section, 1);
}

void BusreplyServer::restartAfterTimeouts()
{
    tanksBeforeRestart_ = core.state.Tanks.value_or(std::vector<core::TankRecord>{});
    SlaveServer::restartAfterTimeouts();
    tanksBeforeRestart_.clear(); // also when the start ended before the tables
}

void BusreplyServer::keepWrittenValues()
{
    std::vector<core::TankRecord> before = std::exchange(tanksBeforeRestart_, {});
    if (before.empty() || !core.state.Tanks)
        return;
    // A tank is the same when its tag and CompID are; its slot keeps what
    // the loading program wrote when a row of each file names it.
    for (std::size_t t = 1; t < core.state.Tanks->size(); ++t) {
        core::TankRecord& now = (*core.state.Tanks)[t];
        for (std::size_t o = 1; o < before.size(); ++o) {
            core::TankRecord& was = before[o];
            if (was.Tag != now.Tag || was.CompID != now.CompID)
                continue;
            for (int q = 0; q < core::QuantityCount; ++q) {
                const auto quantity = static_cast<core::Quantity>(q);
                std::visit(
                    [&](auto* slot) {
                        using Slot = std::remove_pointer_t<decltype(slot)>;
                        const Slot* old = std::get<Slot*>(core::slot(was, quantity));
                        if (!slot->Exist || !old->Exist)
                            return;
                        if constexpr (std::is_same_v<Slot, core::MeasuredSlot>)
                            slot->SetValue = old->SetValue;
                        else
                            slot->Value = old->Value;
                    },
                    core::slot(now, quantity));
            }
            break;
        }
    }
}

void BusreplyServer::Startup(int32_t row, int32_t tank)
{
    const servers::DataCode* c = rowOfTank(row, tank);
    if (!c)
        return;
    // The slave's own set-up where it has one, else the master's; nothing
    // here shows per-code grid columns.
    const servers::Setup setup = c->busreply.setup != servers::Setup::None ? c->busreply.setup : c->regpoll.setup;
    setUpRow(row, tank, *c, setup);
}

} // namespace busreply
