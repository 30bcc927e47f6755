// Time-outs through stub servers on a real line: what a time-out reports,
// the port switch, the restart after too many time-outs with a changed tank
// definition file, and the start-up's guards for the two intervals.
#include "stub_servers.h"

#include <QElapsedTimer>
#include <QLabel>

using namespace stub_test;

namespace {

template <class Server>
using TimeoutTest = StubTest<Server>;
TYPED_TEST_SUITE(TimeoutTest, PollingStubs);

TYPED_TEST(TimeoutTest, AMissingReplyIsReportedAndTheNextQuestionGoesOn)
{
    using P = typename TypeParam::Protocol;
    StubSettings settings;
    settings.timeoutInterval = 300;
    this->start(settings, {{"T1", "UN", 100}, {"T2", "UN", 101}});
    const QByteArray first = this->server->questions.Queries[1].Question;
    this->far->serve(P::frameLength, [&](const QByteArray& frame) {
        return frame == first ? std::vector<FarEnd::Chunk>{} : std::vector<FarEnd::Chunk>{{0, P::reply(2)}};
    });
    QElapsedTimer clock;
    qint64 firstDecoded = -1;
    this->server->onDecode = [&](const Decoded& d) {
        if (d.query == 1)
            firstDecoded = clock.elapsed();
    };
    const qsizetype mark = this->logMark();
    clock.start();
    this->tick();

    const std::vector<Decoded> expected{{QByteArray(), true, 1}, {P::reply(2), false, 2}};
    EXPECT_EQ(this->decoded(), expected);
    // The time-out timer is a coarse one: it may end the wait a few percent
    // before its interval.
    EXPECT_GE(firstDecoded, 270);
    EXPECT_EQ(this->tank(1).Ullage.ErrorDesc, QStringLiteral("Timeout"));
    EXPECT_FALSE(this->tank(2).Ullage.Error);
    EXPECT_EQ(this->logSince(mark).filter(QStringLiteral("TIMEOUT #")),
              QStringList{QStringLiteral("TIMEOUT #1 was triggered, by: CommunicationIn")});
    EXPECT_EQ(this->form().lblVerify->text(), QStringLiteral("Did NOT recieve response!"));
    EXPECT_TRUE(this->state().OnlineError);
    EXPECT_EQ(this->state().OnlineErrorDescription, QStringLiteral("TimeOut on the Com Port 3"));
    EXPECT_EQ(this->server->exchange.TimeoutCount, 1);
    EXPECT_FALSE(this->form().tmrTimeout.enabled());

    // The next cycle clears the error flag; the count goes on.
    this->far->serve(P::frameLength, answerAll<P>(3));
    this->tick();
    EXPECT_FALSE(this->state().OnlineError);
    EXPECT_EQ(this->server->exchange.TimeoutCount, 1);
}

// Every second time-out switches between the two ports; a good reply in
// between does not reset the count. The time-out text names the port the
// protocol names: the one in use, or the one in the settings.
TYPED_TEST(TimeoutTest, TimeOutsSwitchBetweenThePorts)
{
    using P = typename TypeParam::Protocol;
    this->second = std::make_unique<FarEnd>(this->folder.path(), 4);
    StubSettings settings;
    settings.timeoutInterval = 200;
    settings.alternatePort = 4;
    settings.errorsBeforeSwitch = 2;
    this->start(settings, {{"T1", "UN", 100}});
    const FarEnd::Answer silent = silence();
    int secondAnswers = 1; // the second line answers its first question only
    const FarEnd::Answer answerOnce = [&](const QByteArray&) {
        return secondAnswers-- > 0 ? std::vector<FarEnd::Chunk>{{0, P::reply(9)}} : std::vector<FarEnd::Chunk>{};
    };

    std::vector<int> ports;
    std::vector<bool> timedOut;
    QStringList descriptions;
    for (int i = 0; i < 5; ++i) {
        this->far->serve(P::frameLength, silent);
        this->second->serve(P::frameLength, answerOnce);
        this->tick();
        ports.push_back(this->server->msCom1().commPort());
        timedOut.push_back(this->decoded().back().timedOut);
        descriptions << this->state().OnlineErrorDescription;
    }
    EXPECT_EQ(ports, (std::vector<int>{3, 4, 4, 4, 3}));
    EXPECT_EQ(timedOut, (std::vector<bool>{true, true, false, true, true}));
    EXPECT_EQ(this->far->frames.size(), 2u);
    EXPECT_EQ(this->second->frames.size(), 3u);
    EXPECT_EQ(this->form().txtPortUsed->text(), QStringLiteral("3"));
    const QStringList switches = this->logLines().filter(QRegularExpression(QStringLiteral("^(Using|Opening) [Cc]omport")));
    EXPECT_EQ(switches.mid(switches.size() - 4),
              (QStringList{QStringLiteral("Using Comport 4"), QStringLiteral("Opening comport # 4"),
                           QStringLiteral("Using Comport 3"), QStringLiteral("Opening comport # 3")}));

    // The fourth tick timed out on port 4.
    EXPECT_EQ(descriptions[3], this->server->profile.portNamedBySetting ? QStringLiteral("TimeOut on the Com Port 3")
                                                                         : QStringLiteral("TimeOut on the Com Port 4"));
}

// The 51st time-out restarts the server inside the running exchange: the
// interrupted reply is decoded by no table, the rest of the old question
// list is dropped, and the next cycle asks the questions of the new tank
// definition file. Ship values that the new file no longer names are set
// up no more, so none is stored into the slot of a tank that took another's
// place; their values stay.
TYPED_TEST(TimeoutTest, TheFiftyFirstTimeOutRestartsWithTheNewTankDefinitionFile)
{
    using P = typename TypeParam::Protocol;
    StubSettings settings;
    settings.timeoutInterval = 300;
    this->start(settings, {{"T1", "UN", 100}, {"T2", "GM", 101}});
    auto& state = this->state();
    const auto answerByRegister = [](const QByteArray& frame) {
        const QMap<QByteArray, int> values{{P::question(sdRow(100)), 11}, {P::question(sdRow(101)), 7},
                                           {P::question(sdRow(103)), 3}};
        return std::vector<FarEnd::Chunk>{{0, P::reply(values.value(frame))}};
    };
    this->far->serve(P::frameLength, answerByRegister);
    this->tick();
    ASSERT_EQ(this->decoded().size(), 2u);
    ASSERT_EQ(state.ShipValuesIn[core::Ship::GM].TankIndex, 2);
    ASSERT_EQ(this->tank(2).Innage.Value, 7);
    // As a written ship row of the old file would have set it up.
    state.ShipValuesOut[core::Ship::Trim] = core::ShipValue{true, true, 1.0, 0.0, 5.0, 2};

    // Tank 2 is another tank in the new file, and no row names GM.
    this->writeSdfile({{"T1", "UN", 100}, {"T3", "UN", 103}});
    this->server->exchange.TimeoutCount = 50;
    this->far->frames.clear();
    this->far->serve(P::frameLength, silence());
    const qsizetype mark = this->logMark();
    this->tick();

    EXPECT_EQ(this->far->frames.size(), 1u) << "the old list's second question was asked after the restart";
    EXPECT_EQ(this->decoded().size(), 2u) << "the interrupted reply was decoded";
    const QStringList lines = this->logSince(mark);
    const qsizetype maximum = lines.indexOf(QStringLiteral("MAXIMUM NUMBER OF TIMEOUTS EXCEEDED (Value set to 51)"));
    ASSERT_GE(maximum, 0) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(lines.indexOf(QStringLiteral("*****Initializing....*****")), maximum);
    EXPECT_EQ(lines.indexOf(QStringLiteral("TIMEOUT #51 was triggered, by: CommunicationIn")), maximum - 1);
    EXPECT_EQ(this->server->exchange.TimeoutCount, 0);
    EXPECT_TRUE(this->server->msCom1().portOpen());
    EXPECT_TRUE(this->form().TimerTrigger.enabled());
    EXPECT_TRUE(state.OnlineStarted);

    this->far->frames.clear();
    this->far->serve(P::frameLength, answerByRegister);
    this->tick();
    EXPECT_EQ(this->far->frames, (std::vector<QByteArray>{P::question(sdRow(100)), P::question(sdRow(103))}));
    ASSERT_EQ(state.TankCount, 2);
    EXPECT_EQ(this->tank(2).Tag, QStringLiteral("T3"));
    EXPECT_EQ(this->tank(1).Ullage.Value, 11);
    EXPECT_EQ(this->tank(2).Ullage.Value, 3);
    EXPECT_EQ(this->tank(2).Innage.Value, 0) << "the old file's GM was stored into the new tank 2";
    const core::ShipValue& gm = state.ShipValuesIn[core::Ship::GM];
    EXPECT_FALSE(gm.Exist || gm.Writable);
    EXPECT_EQ(gm.TankIndex, 0);
    EXPECT_EQ(gm.Value, 7);
    const core::ShipValue& trim = state.ShipValuesOut[core::Ship::Trim];
    EXPECT_FALSE(trim.Exist || trim.Writable);
    EXPECT_EQ(trim.TankIndex, 0);
    EXPECT_EQ(trim.Value, 5);
}

// --- the start-up's guards -----------------------------------------------------------

// A time-out interval below 1 ms would give a time-out timer that never
// ticks, and so an endless wait on a silent line: a second is waited
// instead, said once at level 1 with the setting's name. A trigger interval
// of 0 polls nothing: said once at level 1.
TEST_F(ModbusTest, TheStartUpGuardsTheIntervals)
{
    // The configured level 1 stays in force during this start.
    std::erase_if(server->plan, [](servers::StartStep s) {
        return s == servers::StartStep::SaveDebugLevel || s == servers::StartStep::ForceDebugLevel3;
    });
    const struct {
        int timeoutInterval;
        int triggerInterval;
        const char* timeoutLine; // nullptr: none
        const char* triggerLine;
    } cases[] = {
        {0, 1000, "TimeoutInterval 0 msec is below 1 msec: 1000 msec is used", nullptr},
        {-5, 1000, "TimeoutInterval -5 msec is below 1 msec: 1000 msec is used", nullptr},
        {1, 0, nullptr, "Trigger interval 0 msec: the trigger timer never ticks, nothing is polled"},
        {300, -1, nullptr, "Trigger interval -1 msec: the trigger timer never ticks, nothing is polled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeoutInterval);
        StubSettings settings;
        settings.timeoutInterval = c.timeoutInterval;
        settings.triggerInterval = c.triggerInterval;
        const qsizetype mark = logMark();
        start(settings, {{"T1", "UN", 100}});
        const QStringList lines = logSince(mark);
        EXPECT_EQ(lines.filter(QStringLiteral("TimeoutInterval ")),
                  c.timeoutLine ? QStringList{QString::fromLatin1(c.timeoutLine)} : QStringList{});
        EXPECT_EQ(lines.filter(QStringLiteral("nothing is polled")),
                  c.triggerLine ? QStringList{QString::fromLatin1(c.triggerLine)} : QStringList{});
        const int used = c.timeoutInterval < 1 ? 1000 : c.timeoutInterval;
        EXPECT_EQ(form().tmrTimeout.interval(), used);
        EXPECT_EQ(lines.filter(QStringLiteral("Timeout interval ")),
                  QStringList{QStringLiteral("Timeout interval %1 msec").arg(used)});

        // A silent line ends in a time-out.
        far->serve(Modbus::frameLength, silence());
        server->decoded.clear();
        tick();
        ASSERT_EQ(decoded().size(), 1u);
        EXPECT_TRUE(decoded()[0].timedOut);
    }
}

} // namespace
