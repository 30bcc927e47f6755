#include "servers/tankscan/tankscan.h"

#include "platform/runtime/numbers.h"

namespace tankscan {

using servers::StartStep;

namespace {

const servers::ServerProfile SaabProfile{
    .settingsFile = QStringLiteral("saab.ini"),
    .settingsCount = 16,
    .frameText = servers::FrameText::Plain,
    .trailer = servers::FrameTrailer::CharSumCrLf,
    .replyEnd = servers::ReplyEnd::LineFeed,
    .pause = servers::PauseKind::SleepTimer,
    .tankSection = QStringLiteral("CreateTanks"),
    .tankSuccess = QStringLiteral("SUCCESS - section: "),
    .levelRateForNewTanks = true,
    .timeoutSwitchesPort = false,
    .portNamedBySetting = true,
    .clearInputAfterWrites = true,
};

// Start and restart, in order. A port that a stop or the restart left open
// is closed first, so the start ends with the port open whenever it reports
// the server running.
constexpr auto StartSteps = servers::joinSteps(
    std::array{
        StartStep::ClosePortIfOpen,
        StartStep::MarkStarted,
        StartStep::OpenLog,
        StartStep::LogClosingForOutside,
        StartStep::LogInitializing,
        StartStep::LogExeVersion,
        StartStep::LogStartingTitle,
        StartStep::ResetTimeoutCount,
        StartStep::ServerStep1, // CommonData27Flag := False, before the settings
        StartStep::ReadSettings,
        StartStep::ReadSDfile,
        StartStep::CreateTanks,
        StartStep::ServerStep2, // the blocks numbered by their first row's tank
    },
    servers::steps::StartPhase,
    std::array{StartStep::ServerStep3}, // common-data key 27
    servers::steps::TimersAndPort,
    std::array{StartStep::LogOpeningAgain});

} // namespace

TankscanServer::TankscanServer()
    : PollingServer(core::gaugewayIdentity(QStringLiteral("SA"), true), SaabProfile)
{
}

servers::StartPlan TankscanServer::startPlan() const
{
    return StartSteps;
}

void TankscanServer::serverStartStep(StartStep step)
{
    switch (step) {
    case StartStep::ServerStep1: CommonData27Flag = false; break;
    case StartStep::ServerStep2: numberBlocksByTank(); break;
    case StartStep::ServerStep3:
        if (CommonData27Flag) {
            const int32_t index = CommonDataIndex(27);
            if (index > 0)
                (*core.state.CommonData)[static_cast<std::size_t>(index)].Value = automation::Variant(int16_t(1));
        }
        break;
    default: break;
    }
}

void TankscanServer::readServerSetting(int number, const QString& line)
{
    if (number == 16)
        CommonData27Flag = runtime::textToBool(line);
}

} // namespace tankscan
