// The slave address and strength rows, and the slot set-up of every row.

#include "servers/busreply/busreply.h"

#include "platform/runtime/arrays.h"
#include "platform/runtime/appinfo.h"
#include "platform/runtime/error.h"
#include "platform/runtime/msgbox.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/process.h"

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
    core.WriteLog(QStringLiteral("SUCCESS - Section: ") + s.Section, 1);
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
