#include "servers/dcpoll/dcpoll.h"

namespace dcpoll {

using servers::StartStep;

namespace {

// DC2000 frames: 18 settings, plain text with a character sum, a reply
// ended by its line feed, pauses on the sleep timer.
servers::ServerProfile lineProfile()
{
    servers::ServerProfile p;
    p.settingsFile = QStringLiteral("norcontrol.ini");
    p.settingsCount = 18;
    p.frameText = servers::FrameText::Plain;
    p.trailer = servers::FrameTrailer::CharSumCrLf;
    p.replyEnd = servers::ReplyEnd::LineFeed;
    p.pause = servers::PauseKind::SleepTimer;
    p.levelRateForNewTanks = true;
    return p;
}

// Start and restart, in order. The tank table is built inside ReadSDfile
// (by QueryCreate), and ServerStep1 forgets the 18th settings value before
// the settings are read.
constexpr auto StartSteps = servers::joinSteps(
    std::array{
        StartStep::MarkStarted,
        StartStep::ClosePortIfOpen,
        StartStep::OpenLog,
        StartStep::LogClosingForOutside,
        StartStep::LogInitializing,
        StartStep::LogOnlineVersion,
        StartStep::LogStartingFixed,
        StartStep::ResetTimeoutCount,
        StartStep::ResetSwitchCount,
        StartStep::ResetAlternatePort,
        StartStep::ResetErrorsBeforeSwitch,
        StartStep::ServerStep1, // SevenCharFields := False, before the settings
        StartStep::ReadSettings,
        StartStep::ReadSDfile,
        StartStep::CreateCompIDIndex,
        StartStep::SaveDebugLevel,
        StartStep::ForceDebugLevel3,
        StartStep::TakeStartTime,
        StartStep::ClearDebugRestored,
        StartStep::ShowWindow,
        StartStep::CaptionWithoutRevision,
    },
    servers::steps::TimersAndPort, servers::steps::ShowPort, std::array{StartStep::LogOpeningAgain});

} // namespace

DcpollServer::DcpollServer()
    : PollingServer(core::gaugewayIdentity(QStringLiteral("DC2000")), lineProfile())
{
}

servers::StartPlan DcpollServer::startPlan() const
{
    return StartSteps;
}

void DcpollServer::serverStartStep(StartStep step)
{
    if (step == StartStep::ServerStep1)
        SevenCharFields = false;
}

void DcpollServer::readServerSetting(int number, const QString& line)
{
    // Any 18th line, an empty one or "False" included, switches it on.
    if (number == 18)
        SevenCharFields = true;
    else
        PollingServer::readServerSetting(number, line);
}

} // namespace dcpoll
