#include "servers/regpoll/regpoll.h"

namespace regpoll {

using servers::StartStep;

namespace {

servers::ServerProfile regpollProfile()
{
    servers::ServerProfile p;
    p.settingsFile = QStringLiteral("regpoll.ini");
    p.settingsCount = 17;
    p.frameText = servers::FrameText::Hex;
    p.trailer = servers::FrameTrailer::Crc16;
    p.replyEnd = servers::ReplyEnd::Quiet;
    p.pause = servers::PauseKind::CoreWait;
    p.presetShipValues = true;
    return p;
}

// Start and restart, in order. The window is loaded by its first use, when
// the question lists are written (ReadSDfile builds them).
constexpr auto StartSteps = servers::joinSteps(
    std::array{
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
    },
    servers::steps::StartPhase, servers::steps::TimersAndPort,
    std::array{
        StartStep::ShowPortUsed,
        StartStep::ShowBaud,
        StartStep::ShowBits,
        StartStep::ShowStopbit,
        StartStep::ShowParity,
        StartStep::VerifyReady,
        StartStep::LogOpeningAgain,
    });

} // namespace

RegpollServer::RegpollServer()
    : PollingServer(core::gaugewayIdentity(QStringLiteral("REGPOLL")), regpollProfile())
{
}

servers::StartPlan RegpollServer::startPlan() const
{
    return StartSteps;
}

} // namespace regpoll
