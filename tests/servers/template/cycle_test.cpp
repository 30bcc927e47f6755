// The poll cycle's own rules: one cycle at a time, errors reported and never
// fatal, a start-up inside a cycle ends it, a stopped server is not
// restarted by a late time-out, and the debug-level phase after a start.
#include "server_fixture.h"

#include "platform/runtime/process.h"

using namespace server_test;

namespace {

class CycleServer : public servers::PollingServer {
public:
    CycleServer()
        : PollingServer(core::gaugewayIdentity(QStringLiteral("REGPOLL")), servers::ServerProfile{})
    {
    }
    int outs = 0;
    int sends = 0;
    int starts = 0;
    std::function<void()> onOut;

    void CommunicationInitialize() override
    {
        ++starts;
        beginStart();
    }
    servers::StartPlan startPlan() const override { return {}; }
    void QueryCreate() override {}
    void Startup(int32_t, int32_t) override {}
    void CommunicationOut() override
    {
        ++outs;
        if (onOut)
            onOut();
    }
    void CommunicationSend() override { ++sends; }
    void DecodeReceivedString(QByteArray&, bool) override {}
    void UpdateDebugScreen() override {}
};

class Cycle : public ServerTest<CycleServer> {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        server->questions.QueryCount = 3;
        server->questions.Queries.resize(4);
        state().Tanks = std::vector<core::TankRecord>(1);
    }

    QString log() const
    {
        QFile f(server->core.logFilePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

} // namespace

TEST_F(Cycle, ATickDuringACycleIsSkipped)
{
    server->onOut = [&] { server->TimerTrigger_Timer(); }; // a tick falls due inside the wait
    server->TimerTrigger_Timer();
    EXPECT_EQ(server->outs, 3);
    EXPECT_EQ(server->sends, 3);
    EXPECT_EQ(server->exchange.CurrentQuery, 4);
}

TEST_F(Cycle, AnErrorOutOfTheCycleIsReportedAndTheServerGoesOn)
{
    server->onOut = [] { throw runtime::Error(53, QStringLiteral("File not found"), QStringLiteral("regpollServer")); };
    state().Section = QStringLiteral("CommunicationOut");
    EXPECT_NO_THROW(server->TimerTrigger_Timer());
    EXPECT_TRUE(state().OnlineError);
    EXPECT_EQ(state().OnlineErrorDescription, QStringLiteral("Unknown error : 53"));
    EXPECT_TRUE(log().contains(QStringLiteral("Error# 53, Section: CommunicationOut\r\n") + Indent
                               + QStringLiteral("File not found")));
    // The next tick runs a whole cycle again.
    server->onOut = nullptr;
    server->outs = 0;
    server->TimerTrigger_Timer();
    EXPECT_EQ(server->outs, 3);
}

TEST_F(Cycle, EmptyingTheInputOfAClosedPortIsNoError)
{
    ASSERT_FALSE(server->msCom1().portOpen());
    server->TimerTrigger_Timer();
    EXPECT_FALSE(state().OnlineError);
    EXPECT_EQ(server->outs, 3);
}

TEST_F(Cycle, AStartUpInsideACycleEndsIt)
{
    server->onOut = [&] {
        if (server->outs == 1)
            server->CommunicationInitialize(); // a client's StopOnline and StartOnline during the wait
    };
    server->PollCycle();
    EXPECT_EQ(server->outs, 1); // the old question list is dropped
    EXPECT_EQ(server->sends, 0);
}

TEST_F(Cycle, TheFiftyFirstTimeOutRestartsOnlyARunningServer)
{
    server->msCom1().setCommPort(1);
    server->exchange.TimeoutCount = 50;
    state().OnlineStarted = false; // stopped by a client
    state().Section = QStringLiteral("CommunicationIn");
    server->tmrTimeout_Timer();
    EXPECT_EQ(server->starts, 0);
    EXPECT_TRUE(server->exchange.TimedOut);
    EXPECT_TRUE(log().contains(QStringLiteral("TIMEOUT #51 was triggered, by: CommunicationIn")));
    EXPECT_FALSE(log().contains(QStringLiteral("MAXIMUM NUMBER OF TIMEOUTS EXCEEDED")));
    EXPECT_EQ(state().OnlineErrorDescription, QStringLiteral("TimeOut on the Com Port 1"));

    state().OnlineStarted = true;
    server->tmrTimeout_Timer();
    EXPECT_EQ(server->starts, 1);
    EXPECT_TRUE(log().contains(QStringLiteral("MAXIMUM NUMBER OF TIMEOUTS EXCEEDED (Value set to 52)\r\n") + Indent
                               + QStringLiteral("WILL RESTART...")));
    // A port that was not open does not keep the restart from running.
    EXPECT_FALSE(log().contains(QStringLiteral("Action: The comport was already closed...Continuing!")));
}

TEST_F(Cycle, TheConfiguredDebugLevelReturnsAfter180SecondsAlsoAcrossMidnight)
{
    float now = 0;
    server->clock = [&] { return now; };
    server->startPhase.StartTime = 86340.0f; // 23:59:00
    server->startPhase.SavedDebugLevel = 1;
    server->startPhase.DebugLevelRestored = false;
    state().DebugLevel = 3;
    server->questions.QueryCount = 0;

    now = 60.0f; // 00:01:00, 120 s later
    server->TimerTrigger_Timer();
    EXPECT_EQ(state().DebugLevel, 3);
    now = 120.0f; // exactly 180 s: not yet
    server->TimerTrigger_Timer();
    EXPECT_EQ(state().DebugLevel, 3);
    now = 121.0f;
    server->TimerTrigger_Timer();
    EXPECT_EQ(state().DebugLevel, 1);
    EXPECT_TRUE(server->startPhase.DebugLevelRestored);
    EXPECT_TRUE(log().endsWith(QStringLiteral(" : Debug level 1\r\n")));
}
