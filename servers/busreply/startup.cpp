#include "servers/busreply/busreply.h"

#include "platform/automation/proxy.h"

namespace busreply {

using servers::StartStep;

namespace {

servers::ServerProfile busreplyProfile()
{
    servers::ServerProfile p;
    p.settingsFile = QStringLiteral("busreply.ini");
    p.settingsCount = 17;
    p.frameText = servers::FrameText::Hex;
    p.trailer = servers::FrameTrailer::Crc16;
    p.replyEnd = servers::ReplyEnd::Quiet;
    p.pause = servers::PauseKind::CoreWait;
    p.zeroTriggerTicksAtOnce = true;
    return p;
}

constexpr StartStep SetUpGrid = StartStep::ServerStep1;
constexpr StartStep LinkResults = StartStep::ServerStep2;

// Start and restart, in order: the port, then the link to the loading
// program and the results store, and the trigger last of all.
constexpr auto StartSteps = servers::joinSteps(
    servers::ModbusStartHead,
    std::array{StartStep::ShowWindow, StartStep::CaptionWithRevision, StartStep::SetTriggerInterval,
               StartStep::SetTimeoutInterval},
    servers::ModbusPortSetup, std::array{SetUpGrid}, servers::ModbusPortOpening,
    std::array{LinkResults, StartStep::LogReady, StartStep::VerifyReady, StartStep::LogOpeningAgain,
               StartStep::EnableTrigger});

} // namespace

BusreplyServer::BusreplyServer()
    : SlaveServer(core::busreplyIdentity(), busreplyProfile(), servers::OnlineWindow::Options{false, false})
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
    }
}

} // namespace busreply
