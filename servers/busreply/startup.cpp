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
constexpr StartStep StartSteps[] = {
    StartStep::MarkStarted,
    StartStep::ClosePortIfOpen,
    StartStep::OpenLog,
    StartStep::LogClosingForOutside,
    StartStep::LogInitializing,
    StartStep::LogOnlineVersion,
    StartStep::LogStartingTitle,
    StartStep::ResetTimeoutCount,
    StartStep::ResetSwitchCount,
    StartStep::ResetAlternatePort,
    StartStep::ResetErrorsBeforeSwitch,
    StartStep::ReadSettings,
    StartStep::ReadSDfile,
    StartStep::CreateTanks,
    StartStep::CreateCompIDIndex,
    StartStep::ShowWindow,
    StartStep::CaptionWithRevision,
    StartStep::SetTriggerInterval,
    StartStep::SetTimeoutInterval,
    StartStep::SetPortNumber,
    StartStep::SetPortSettings,
    StartStep::SetInputLen,
    SetUpGrid,
    StartStep::LogUsingPort,
    StartStep::LogPortSettings,
    StartStep::LogTimeoutInterval,
    StartStep::LogTriggerInterval,
    StartStep::LogDebugLevel,
    StartStep::LogFinished,
    StartStep::OpenPort,
    StartStep::LogOpeningPort,
    StartStep::ShowPortUsed,
    StartStep::ShowBaud,
    StartStep::ShowBits,
    StartStep::ShowStopbit,
    StartStep::ShowParity,
    LinkResults,
    StartStep::LogReady,
    StartStep::VerifyReady,
    StartStep::LogOpeningAgain,
    StartStep::EnableTrigger,
};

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
