// tankscanServer end to end: the real program on a private bus, polling the
// Saab simulator through its pseudo-terminal.
#include "platform/automation/proxy.h"
#include "tests/harness/sim_peer.h"
#include "tests/harness/server_rig.h"
#include "tests/tools/sim_process.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace automation;

namespace {

// T1 and T3 share a temperature block in which T2 has no place; T3 comes
// before T1 in a second block the other way round. The ship block carries
// the draughts; written weights go out in a "v" block and a ship block.
const QByteArray sdfile = "# Saab test ship\r\n"
                          "\"Tank 1\":1:T1:SA:VA:1:0:0.01:0.5:UN:0:0:1001:0\r\n"
                          "\"Tank 2\":1:T2:SA:VA:2:0:0.01:0:UN:0:0:1002:0\r\n"
                          "\"Tank 3\":1:T3:SA:VA:3:0:1:0:UN:0:0:1003:0\r\n"
                          "\"Tank 1\":1:T1:SA:AT:1:0:0.1:0:TA:0:0:1001:0\r\n"
                          "\"Tank 3\":1:T3:SA:AT:2:0:0.1:0:TA:0:0:1003:0\r\n"
                          "\"Tank 3\":1:T3:SA:MA:1:0:1:0:VO:0:0:1003:0\r\n"
                          "\"Tank 1\":1:T1:SA:MA:2:0:1:0:VO:0:0:1001:0\r\n"
                          "\"Draught fore\":1:DF:SA:SD:1:0:0.01:0:DF:0:0:2001:0\r\n"
                          "\"Trim\":1:TR:SA:SD:2:0:0.01:0:TR:0:0:2002:0\r\n"
                          "\"Tank 1\":1:T1:SA:va:1:0:1:0:we:0:0:1001:0\r\n"
                          "\"Tank 3\":1:T3:SA:va:2:0:0.1:0:we:0:0:1003:0\r\n"
                          "\"Draught out\":1:DO:SA:sD:1:0:0.01:0:df:0:0:2003:0\r\n"
                          "\"Tank 2\":1:T2:SA:ma:1:0:0:0:we:0:0:1002:0\r\n";

const char simConfig[] = "value VA 1 1000\n"
                         "value VA 2 2000\n"
                         "value VA 3 3000\n"
                         "value AT 1 155\n"
                         "value AT 2 -30\n"
                         "value MA 1 1234567\n"
                         "value MA 2 7654321\n"
                         "value SD DF 850\n"
                         "value SD TR -12\n";

struct Settings {
    int timeout = 300;
    int trigger = 50;
    int sleep = 1;
    const char* flag16 = "False";
    int baud = 9600;
    QByteArray text() const
    {
        return QStringLiteral("# saab test settings\n%5\n1\n8\n1\nN\n%1\n%2\n3\nFalse\nFalse\n%3\nFalse\nFalse\nFalse\nFalse\n%4\n")
            .arg(timeout)
            .arg(trigger)
            .arg(sleep)
            .arg(QString::fromLatin1(flag16))
            .arg(baud)
            .toUtf8();
    }
};

class Tankscan : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.ok()); }
    void start(const Settings& settings) { rig.start(QStringLiteral("saab.ini"), settings.text()); }
    double value(const char* member, int32_t compId) { return rig.tank(member, compId).toDouble(); }

    static void settle(int ms)
    {
        harness::waitUntil([] { return false; }, ms);
    }

    double processorShare(int ms) { return harness::processorShare(rig.serverPid(), ms); }

    // The read questions the log shows from `from` on, without their checksums.
    QStringList questionsSince(qsizetype from)
    {
        static const QRegularExpression asked(QStringLiteral("Requested :(\\w{6})"));
        QStringList out;
        for (auto it = asked.globalMatch(rig.log().mid(from)); it.hasNext();)
            out << it.next().captured(1);
        return out;
    }

    simtest::Config config{simConfig};
    simtest::Simulator sim{{QStringLiteral("--config"), config.path()}};
    harness::ServerRig rig{QStringLiteral(TANKSCAN_SERVER), sdfile, sim.path()};
};

} // namespace

TEST_F(Tankscan, BlocksAndShipBlockWithGainAndOffsetEachFieldInItsOwnRowsTank)
{
    start(Settings{});
    ASSERT_TRUE(rig.waitCycles(2));

    EXPECT_NEAR(value("Ullage", 1001), 10.5, 0.2); // 1000 x 0.01 + 0.5, moving slowly
    EXPECT_NEAR(value("Ullage", 1003), 3000, 20);
    // T2 has no temperature: T1's block neighbour is T3.
    EXPECT_NEAR(value("TempAverage", 1001), 15.5, 1);
    EXPECT_NEAR(value("TempAverage", 1003), -3.0, 1);
    EXPECT_FALSE(rig.tank("ExistTempAverage", 1002).toBool());
    EXPECT_FALSE(rig.tank("ErrorTempAverage", 1003).toBool());
    // The other way round: T3 before T1.
    EXPECT_NEAR(value("Volume", 1003), 1234567, 200);
    EXPECT_NEAR(value("Volume", 1001), 7654321, 200);
    EXPECT_NEAR(rig.online->get(QStringLiteral("DraftFore")).toDouble(), 8.5, 0.2);
    EXPECT_NEAR(rig.online->get(QStringLiteral("Trim")).toDouble(), -0.12, 0.05);
    EXPECT_TRUE(rig.log().contains(QStringLiteral("Requested :V0103A015B")));
}

TEST_F(Tankscan, AFailedCheckMarksOnlyItsOwnBlockAndAFailedShipBlockEveryShipTank)
{
    start(Settings{});
    ASSERT_TRUE(rig.waitCycles(1));
    ASSERT_EQ(sim.command("fault checksum AT on"), "ok");
    ASSERT_EQ(sim.command("fault header SD on"), "ok");
    ASSERT_TRUE(rig.waitCycles(2));
    EXPECT_EQ(rig.tank("ErrorDescTempAverage", 1003).toString(), QStringLiteral("Checksum is WRONG T3:TA"));
    EXPECT_TRUE(rig.tank("ErrorTempAverage", 1001).toBool());
    EXPECT_FALSE(rig.tank("ErrorUllage", 1001).toBool());
    EXPECT_FALSE(rig.tank("ErrorVolume", 1003).toBool());
    EXPECT_EQ(rig.tank("ErrorDescInnage", 2001).toString(), QStringLiteral("Received header not same as in question DF:DF"));
    EXPECT_EQ(rig.tank("ErrorDescInnage", 2002).toString(), QStringLiteral("Received header not same as in question TR:TR"));

    ASSERT_EQ(sim.command("fault clear"), "ok");
    ASSERT_TRUE(rig.waitCycles(2));
    EXPECT_FALSE(rig.tank("ErrorTempAverage", 1003).toBool());
    EXPECT_FALSE(rig.tank("ErrorInnage", 2002).toBool());
}

TEST_F(Tankscan, WriteBlocksAsTheSimulatorReadsThemAndABlockThatCannotBeBuiltIsNotSent)
{
    // "x" is no block letter: its block is never sent, nor its header alone.
    rig.folder.write(QStringLiteral("Sdfile.1"), sdfile + "\"Tank 1\":1:T1:SA:xa:1:0:1:0:vo:0:0:1001:0\r\n");
    start(Settings{});
    rig.online->put(QStringLiteral("Weight"), Variant(1234.4), {Variant(int32_t(1001))});
    rig.online->put(QStringLiteral("Weight"), Variant(12.3), {Variant(int32_t(1003))});
    rig.online->put(QStringLiteral("DraftFore"), Variant(9.5));
    ASSERT_TRUE(rig.waitCycles(2));
    EXPECT_EQ(sim.command("written va 1"), sim.command("written va 1")); // stable
    EXPECT_NE(sim.command("written va 1").find("\"01234\" value 1234"), std::string::npos);
    EXPECT_NE(sim.command("written va 2").find("\"00123\" value 123"), std::string::npos);
    EXPECT_NE(sim.command("written sD DF").find("value 950"), std::string::npos);
    // The "ma" block has a gain of 0: never sent, and nothing in its place.
    EXPECT_NE(sim.command("written ma 1").find("none"), std::string::npos);
    EXPECT_NE(sim.command("malformed").find("malformed 0"), std::string::npos);
    EXPECT_TRUE(rig.log().contains(QStringLiteral("Error# 11")));
    EXPECT_TRUE(rig.log().contains(QStringLiteral("Unknow Block type x. Start of message : x0101a")));

    // An over-wide value leaves its block unsent from then on.
    rig.online->put(QStringLiteral("Weight"), Variant(123456.0), {Variant(int32_t(1001))});
    ASSERT_TRUE(rig.waitCycles(1));
    ASSERT_EQ(sim.command("clear"), "ok");
    ASSERT_TRUE(rig.waitCycles(2));
    EXPECT_NE(sim.command("written va 1").find("none"), std::string::npos);
    EXPECT_NE(sim.command("written sD DF").find("value 950"), std::string::npos);
}

TEST_F(Tankscan, FiftyOneTimeOutsRestartOnTheSamePortAndPollingGoesOn)
{
    ASSERT_EQ(sim.command("fault silent * on"), "ok");
    Settings settings;
    settings.timeout = 20;
    settings.trigger = 10;
    settings.flag16 = "True";
    start(settings);
    EXPECT_TRUE(harness::waitUntil(
        [&] { return rig.tank("ErrorDescUllage", 1001).toString() == QStringLiteral("Timeout for T1:UN"); }, 5000));
    EXPECT_EQ(rig.online->get(QStringLiteral("ErrorDescription")).toString(), QStringLiteral("TimeOut on the Com Port 1"));
    ASSERT_TRUE(harness::waitUntil(
        [&] { return rig.log().contains(QStringLiteral("MAXIMUM NUMBER OF TIMEOUTS EXCEEDED (Value set to 51)")); }, 20000));
    ASSERT_EQ(sim.command("fault clear"), "ok");
    ASSERT_TRUE(rig.waitCycles(2));
    EXPECT_FALSE(rig.tank("ErrorUllage", 1001).toBool());

    // Settings value 16 True: key 27 holds 1.
    EXPECT_EQ(rig.online->get(QStringLiteral("CommonDataIndexMax")).toInt32(), 1);
    EXPECT_EQ(rig.online->get(QStringLiteral("CommonDataType"), {Variant(int32_t(1))}).toInt32(), 27);
    EXPECT_EQ(rig.online->get(QStringLiteral("CommonDataValue"), {Variant(int32_t(1))}).toInt32(), 1);

    // Stop and start during a pause: the port is open and polling goes on.
    rig.online->call(QStringLiteral("StopOnline"));
    rig.online->call(QStringLiteral("StartOnline"));
    ASSERT_TRUE(rig.waitCycles(2));
    EXPECT_FALSE(rig.tank("ErrorUllage", 1001).toBool());
}

// A line that answers nothing, or a peer that went away under the server:
// it waits on its timers, not on the processor.
TEST_F(Tankscan, ALineWithNothingOnItCostsUnderFivePercentOfAProcessor)
{
    const int window = 3000;
    ASSERT_EQ(sim.command("fault silent * on"), "ok");
    start(Settings{});
    ASSERT_TRUE(harness::waitUntil([&] { return rig.log().contains(QStringLiteral("TIMEOUT #1 was")); }, 10000));
    EXPECT_LT(processorShare(window), 0.05) << "silent line";

    // The simulator ends: its end of the line hangs up under the server.
    sim.send("quit");
    ASSERT_TRUE(sim.finishes(5000));
    settle(300);
    EXPECT_LT(processorShare(window), 0.05) << "peer gone";
    EXPECT_TRUE(harness::processAlive(rig.serverPid()));
}

// A stop and a start inside a long pause: the interrupted cycle ends where
// it was, the new start reads its files again and its cycle is the only one
// asking questions.
TEST_F(Tankscan, AStopAndStartInsideALongPauseLeavesOneCycleWithTheNewDefinitions)
{
    Settings settings;
    settings.sleep = 700;
    start(settings);
    ASSERT_TRUE(harness::waitUntil([&] { return !questionsSince(0).isEmpty(); }, 10000));
    settle(200); // inside the pause after the first question
    const int before = rig.cycles;
    rig.online->call(QStringLiteral("StopOnline"));
    // T1's ullage now has gain 0.02: 1000 reads as 20.5.
    QByteArray changed = sdfile;
    changed.replace(":T1:SA:VA:1:0:0.01:0.5:UN:", ":T1:SA:VA:1:0:0.02:0.5:UN:");
    rig.folder.write(QStringLiteral("Sdfile.1"), changed);
    rig.online->call(QStringLiteral("StartOnline"));
    const QString text = rig.log();
    const qsizetype restart = text.lastIndexOf(QStringLiteral("*****Initializing....*****"));
    EXPECT_EQ(text.count(QStringLiteral("*****Initializing....*****")), 2);
    EXPECT_FALSE(text.contains(QStringLiteral("Action: The comport wasn't closed")));

    // One cycle from its first block on, no question of the old one between.
    ASSERT_TRUE(harness::waitUntil([&] { return questionsSince(restart).size() >= 4; }, 20000));
    EXPECT_EQ(questionsSince(restart).mid(0, 4),
              QStringList({QStringLiteral("V0103A"), QStringLiteral("A0102T"), QStringLiteral("M0102A"),
                           QStringLiteral("SD0097")}));
    ASSERT_TRUE(harness::waitUntil([&] { return rig.cycles >= before + 2; }, 20000));
    EXPECT_NEAR(value("Ullage", 1001), 20.5, 0.3);
}

// Port numbers and baud rates that the serial control refuses: each start
// leaves the port closed and clients see which setting; the Saab system on
// COM1 gets no question, nor any write block, until a start with good
// settings.
TEST_F(Tankscan, RefusedPortSettingsKeepTheServerOffTheLineUntilAGoodStart)
{
    const QByteArray good = Settings{}.text();
    EXPECT_EQ(rig.startEachRefusedPort(QStringLiteral("saab.ini"), good), "");
    settle(500);
    EXPECT_EQ(sim.command("counts"), "counts questions 0 writes 0 malformed 0");
    EXPECT_EQ(rig.cycles, 0);
    EXPECT_TRUE(rig.log().contains(QStringLiteral("Action: The comport selected: Com-1, does not exist")));

    rig.restart(QStringLiteral("saab.ini"), good);
    ASSERT_TRUE(rig.waitCycles(2));
    EXPECT_NEAR(value("Ullage", 1001), 10.5, 0.2);
}

namespace {

// A written weight and nothing read: no reply is ever awaited on this line.
const QByteArray writesOnly = "# Saab test ship\r\n"
                              "\"Tank 1\":1:T1:SA:va:1:0:1:0:we:0:0:1001:0\r\n";

class TankscanWritesOnly : public ::testing::TestWithParam<harness::LineLoss> {};

harness::WriteOnlyServer writeOnlyServer(int trigger, int sleep)
{
    Settings settings;
    settings.timeout = 1000;
    settings.trigger = trigger;
    settings.sleep = sleep;
    return {QStringLiteral(TANKSCAN_SERVER), writesOnly, QStringLiteral("saab.ini"), settings.text(),
            [](Proxy& online) { online.put(QStringLiteral("Weight"), Variant(1234.4), {Variant(int32_t(1001))}); },
            [](const QString& device) { return harness::SimulatorPeer::on(device, "written va 1", "\"01234\" value 1234"); }};
}

} // namespace

// Port 1 missing at the start, or hung up under a working cycle: the write
// blocks reach the line linked in its place, each due block that found the
// port closed reported and followed by one attempt to open it.
TEST_P(TankscanWritesOnly, EachDueBlockOnAClosedPortIsReportedAndOpensItAgain)
{
    harness::expectWritesReachTheLineLinkedInItsPlace(writeOnlyServer(100, 1), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Line, TankscanWritesOnly,
                         ::testing::Values(harness::LineLoss::MissingAtStart, harness::LineLoss::HangUp),
                         harness::lineLossName);

// Cycles back to back, each a write block that finds no line: the pause
// after the block paces them as it would on a line.
TEST(TankscanWritesOnlyPaced, ABlockWithoutALineKeepsItsPause)
{
    harness::expectWriteCyclesKeepTheirPauseWithoutALine(writeOnlyServer(1, 100), 100);
}

// A line paced at its baud rate (at 1200 a character takes 8.3 ms) carries
// the replies of every layout: a V block of three tanks (27 characters), an
// A block of two (24), an M block of two (30) and the ship block (55). A
// block of 99 tanks, whose reply would take longer than the time-out, gets
// a line of noise instead: it is judged as it came, a wrong length, and
// nothing times out.
class TankscanPaced : public ::testing::TestWithParam<int> {
protected:
    static QByteArray rows()
    {
        QByteArray text = sdfile;
        for (int t = 1; t <= 99; ++t)
            text += QStringLiteral("\"Tank %1\":1:L%1:SA:VL:%1:0:1:0:UN:0:0:%2:0\r\n").arg(t).arg(3000 + t).toUtf8();
        return text;
    }

    simtest::Config config{simConfig};
    simtest::Simulator sim{{QStringLiteral("--config"), config.path(), QStringLiteral("--baud"), QString::number(GetParam())}};
    harness::ServerRig rig{QStringLiteral(TANKSCAN_SERVER), rows(), sim.path()};
};

TEST_P(TankscanPaced, RepliesOfEveryLayoutAreTakenAsTheyCameAtTheLinesPace)
{
    ASSERT_TRUE(rig.ok());
    ASSERT_EQ(sim.command("fault noise VL on"), "ok");
    ASSERT_EQ(sim.command("fault lone-lf VL on"), "ok"); // nothing but the noise line
    Settings settings;
    settings.baud = GetParam();
    // The longest reply (the ship block) well inside the time-out, which
    // the 99 tanks' whole reply would pass.
    settings.timeout = GetParam() == 1200 ? 1500 : 450;
    rig.start(QStringLiteral("saab.ini"), settings.text());
    ASSERT_TRUE(rig.waitCycles(2, 20000));

    EXPECT_FALSE(rig.tank("ErrorUllage", 1001).toBool());
    EXPECT_FALSE(rig.tank("ErrorTempAverage", 1003).toBool());
    EXPECT_FALSE(rig.tank("ErrorVolume", 1001).toBool());
    EXPECT_FALSE(rig.tank("ErrorInnage", 2001).toBool());
    EXPECT_NEAR(rig.online->get(QStringLiteral("Trim")).toDouble(), -0.12, 0.05);
    EXPECT_EQ(rig.tank("ErrorDescUllage", 3001).toString(), QStringLiteral("Wrong message length L1:UN"));
    EXPECT_EQ(rig.tank("ErrorDescUllage", 3099).toString(), QStringLiteral("Wrong message length L99:UN"));
    EXPECT_FALSE(rig.log().contains(QStringLiteral("TIMEOUT #")));
}

INSTANTIATE_TEST_SUITE_P(Baud, TankscanPaced, ::testing::Values(1200, 9600));
