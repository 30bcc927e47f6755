#include "servers/busreply/busreply.h"

#include "platform/automation/proxy.h"

namespace busreply {

using servers::StartStep;

namespace {

// Modbus RTU: 17 settings, hex frames with a CRC, a reply ended by quiet,
// pauses in the core's wait (the profile's defaults).
// A master asks when it likes: a question that has begun is never cut off
// by the time-out.
const servers::ServerProfile Profile{.settingsFile = QStringLiteral("busreply.ini"),
                                     .zeroTriggerTicksAtOnce = true,
                                     .timeoutOnlyWhenSilent = true};

constexpr StartStep SetUpGrid = StartStep::ServerStep1;
constexpr StartStep LinkResults = StartStep::ServerStep2;
constexpr StartStep KeepWrittenValues = StartStep::ServerStep3;

// Start and restart, in order: the tables (with what the loading program
// wrote, after silences), the port, then the link to the loading program
// and the results store, and the trigger last of all.
constexpr auto StartSteps = servers::joinSteps(
    servers::steps::ModbusHead, std::array{KeepWrittenValues},
    std::array{StartStep::CreateCompIDIndex, StartStep::ShowWindow, StartStep::CaptionWithRevision,
               StartStep::SetTriggerInterval, StartStep::SetTimeoutInterval},
    servers::steps::PortSetup, std::array{SetUpGrid}, servers::steps::PortOpening, servers::steps::ShowPort,
    std::array{LinkResults, StartStep::LogReady, StartStep::VerifyReady, StartStep::LogOpeningAgain,
               StartStep::EnableTrigger});

} // namespace

BusreplyServer::BusreplyServer()
    : SlaveServer(core::busreplyIdentity(), Profile, servers::OnlineWindow::Options{false, false})
    , createObject([](const QString& progId) -> automation::DispatchPtr { return automation::Proxy::create(progId); })
{
}

servers::StartPlan BusreplyServer::startPlan() const
{
    return StartSteps;
}

void BusreplyServer::serverStartStep(StartStep step)
{
    if (step == SetUpGrid) {
        setUpRowGrid();
    } else if (step == LinkResults) {
        SetTallyboxDone = false;
        InitiateOnlineObject();
    } else if (step == KeepWrittenValues) {
        keepWrittenValues();
    }
}

} // namespace busreply
