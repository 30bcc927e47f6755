// regpollServer end to end: the real program on a private bus, polling a
// real Modbus RTU slave (libmodbus) through a pseudo-terminal cable.
#include "tests/harness/modbus_slave.h"
#include "platform/automation/proxy.h"
#include "platform/runtime/error.h"
#include "tests/harness/lost_line.h"
#include "tests/harness/modbus_settings.h"
#include "tests/harness/ptylink.h"
#include "tests/harness/server_rig.h"
#include "tests/tools/sim_process.h"

#include <QDBusConnectionInterface>
#include <gtest/gtest.h>

using namespace automation;

namespace {

const QByteArray sdfile = "# REGPOLL test ship\r\n"
                          "\"Tank 1\":1:T1:REGPOLL:3:1:100:0.01:0.5:UN:0:0:1001:0\r\n"
                          "\"Tank 1\":1:T1:REGPOLL:3:1:101:0.1:0:TA:0:0:1001:0\r\n"
                          "\"Draught fore\":1:DF:REGPOLL:3:1:102:0.01:0:DF:0:0:2001:0\r\n"
                          "\"Tank 2\":1:T2:REGPOLL:16:1:200:0.5:0.5:un:0:0:1003:0\r\n";

using Settings = harness::ModbusSettings;

class Regpoll : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.ok()); }
    void start(const Settings& settings)
    {
        rig.start(QStringLiteral("regpoll.ini"), settings.text(QStringLiteral("regpoll test settings")));
    }

    static void settle(int ms)
    {
        harness::waitUntil([] { return false; }, ms);
    }

    harness::PtyLink line;
    harness::ServerRig rig{QStringLiteral(REGPOLL_SERVER), sdfile, line.pathA()};
};

} // namespace

TEST_F(Regpoll, ReadsRegistersAsTankAndShipValuesAndWritesWhatAClientPuts)
{
    ModbusSlave slave(line.pathB(), 1);
    ASSERT_TRUE(slave.ok());
    slave.set(100, 1234);
    slave.set(101, 0xFF38); // -200
    slave.set(102, 850);
    start(Settings{});
    ASSERT_TRUE(rig.waitCycles(2));

    EXPECT_DOUBLE_EQ(rig.tank("Ullage", 1001).toDouble(), 12.84);
    EXPECT_FALSE(rig.tank("ErrorUllage", 1001).toBool());
    EXPECT_EQ(rig.tank("ErrorDescUllage", 1001).toString(), QStringLiteral("Startup"));
    EXPECT_DOUBLE_EQ(rig.tank("TempAverage", 1001).toDouble(), -20.0);
    EXPECT_DOUBLE_EQ(rig.online->get(QStringLiteral("DraftFore")).toDouble(), 8.5);
    EXPECT_DOUBLE_EQ(rig.tank("Innage", 2001).toDouble(), 8.5);
    EXPECT_FALSE(rig.tank("WritableUllage", 1001).toBool());
    EXPECT_TRUE(rig.tank("WritableUllage", 1003).toBool());

    // A client's value goes back as (value - offset) / gain, rounded half to even.
    rig.online->put(QStringLiteral("Ullage"), Variant(12.75), {Variant(int32_t(1003))});
    EXPECT_TRUE(harness::waitUntil([&] { return slave.get(200) == 24; }, 5000));
    // What the client put is not what it reads back.
    EXPECT_DOUBLE_EQ(rig.tank("Ullage", 1003).toDouble(), 0.0);

    slave.set(100, 2000);
    ASSERT_TRUE(rig.waitCycles(2));
    EXPECT_DOUBLE_EQ(rig.tank("Ullage", 1001).toDouble(), 20.5);
    EXPECT_TRUE(rig.log().contains(QStringLiteral("Requested :01 03 00 64 00 03 44 14")));
    EXPECT_TRUE(rig.log().contains(QStringLiteral("T1:UN: 20.5")));
}

TEST_F(Regpoll, ASilentSlaveTimesOutSwitchesPortsAndRestartsAfterTheFiftyFirst)
{
    harness::PtyLink& second = rig.newLine();
    ASSERT_TRUE(harness::linkPort(rig.folder.path(), 2, second.pathA()));
    Settings settings;
    settings.timeout = 30;
    settings.trigger = 10;
    settings.alternate = 2;
    settings.errorsBeforeSwitch = 3;
    start(settings);

    ASSERT_TRUE(harness::waitUntil([&] { return rig.log().contains(QStringLiteral("TIMEOUT #1 was triggered, by: CommunicationIn")); }, 5000));
    EXPECT_TRUE(harness::waitUntil(
        [&] { return rig.tank("ErrorDescUllage", 1001).toString() == QStringLiteral("Timeout for T1:UN"); }, 5000));
    EXPECT_TRUE(rig.online->get(QStringLiteral("ErrorDescription")).toString().startsWith(QStringLiteral("TimeOut on the Com Port ")));

    // Every third time-out moves the questions to the other port and back.
    ASSERT_TRUE(harness::waitUntil([&] { return rig.log().count(QStringLiteral("Opening comport # 1")) >= 2; }, 20000));
    const QString text = rig.log();
    const int firstSwitch = text.indexOf(QStringLiteral("Opening comport # 2"));
    ASSERT_GT(firstSwitch, 0);
    EXPECT_LT(text.lastIndexOf(QStringLiteral("TIMEOUT #3 was"), firstSwitch), firstSwitch);
    EXPECT_GT(text.indexOf(QStringLiteral("TIMEOUT #4 was")), firstSwitch);
    EXPECT_FALSE(second.sentByA().isEmpty());

    ASSERT_TRUE(harness::waitUntil(
        [&] { return rig.log().contains(QStringLiteral("MAXIMUM NUMBER OF TIMEOUTS EXCEEDED (Value set to 51)")); }, 30000));
    EXPECT_TRUE(rig.log().contains(QStringLiteral("MAXIMUM NUMBER OF TIMEOUTS EXCEEDED (Value set to 51)\r\n")
                               + QString(23, QLatin1Char(' ')) + QStringLiteral("WILL RESTART...")));
    EXPECT_TRUE(harness::waitUntil([&] { return rig.log().count(QStringLiteral("*****Initializing....*****")) == 2; }, 5000));
    // The count starts again after the restart.
    const int restart = rig.log().indexOf(QStringLiteral("WILL RESTART..."));
    EXPECT_TRUE(harness::waitUntil([&] { return rig.log().indexOf(QStringLiteral("TIMEOUT #1 was"), restart) > restart; }, 5000));
}

TEST_F(Regpoll, ABadChecksumMarksTheGroupsTanks)
{
    ModbusSlave slave(line.pathB(), 1);
    ASSERT_TRUE(slave.ok());
    slave.set(100, 1000);
    start(Settings{});
    ASSERT_TRUE(rig.waitCycles(2));
    EXPECT_FALSE(rig.tank("ErrorUllage", 1001).toBool());

    line.setAnswerFilter([](const QByteArray& bytes) {
        QByteArray spoiled = bytes;
        spoiled[spoiled.size() - 1] = static_cast<char>(spoiled.back() ^ 0x5A);
        return spoiled;
    });
    ASSERT_TRUE(rig.waitCycles(2));
    EXPECT_TRUE(rig.tank("ErrorUllage", 1001).toBool());
    EXPECT_EQ(rig.tank("ErrorDescUllage", 1001).toString(), QStringLiteral("Checksum is WRONG T1:UN"));
    EXPECT_EQ(rig.tank("ErrorDescTempAverage", 1001).toString(), QStringLiteral("Checksum is WRONG T1:TA"));
    EXPECT_EQ(rig.tank("ErrorDescInnage", 2001).toString(), QStringLiteral("Checksum is WRONG DF:DF"));
    EXPECT_TRUE(rig.log().contains(QStringLiteral("Reply was WRONG.")));

    line.setAnswerFilter(nullptr);
    ASSERT_TRUE(rig.waitCycles(2));
    EXPECT_FALSE(rig.tank("ErrorUllage", 1001).toBool());
}

TEST_F(Regpoll, StopOnlineDuringACycleLetsItFinishWithOneMoreNewData)
{
    ModbusSlave slave(line.pathB(), 1);
    ASSERT_TRUE(slave.ok());
    Settings settings;
    settings.sleep = 600; // the cycle pauses after each question
    start(settings);
    ASSERT_TRUE(rig.waitCycles(1));
    settle(150); // inside the next cycle's pause
    const int before = rig.cycles;
    rig.online->call(QStringLiteral("StopOnline"));
    EXPECT_TRUE(harness::waitUntil([&] { return rig.cycles == before + 1; }, 5000));
    settle(1500);
    EXPECT_EQ(rig.cycles, before + 1);
    EXPECT_TRUE(rig.log().contains(QStringLiteral("Requested Close to system")));
}

TEST_F(Regpoll, AStopAndStartDuringAPauseRebuildsEverythingAndEndsThatCycle)
{
    rig.folder.write(QStringLiteral("Sdfile.1"), sdfile + "\"Tank 3\":1:T3:REGPOLL:3:1:300:1:0:IN:0:0:1004:0\r\n");
    ModbusSlave slave(line.pathB(), 1);
    ASSERT_TRUE(slave.ok());
    Settings settings;
    settings.sleep = 700;
    start(settings);
    const QByteArray first = QByteArray::fromHex("010300640003" "4414");
    // Inside the pause after the first question of a cycle.
    ASSERT_TRUE(harness::waitUntil([&] { return line.sentByA().endsWith(first); }, 10000));
    settle(200);
    const int before = rig.cycles;
    rig.online->call(QStringLiteral("StopOnline"));
    rig.online->call(QStringLiteral("StartOnline"));
    const qsizetype mark = line.sentByA().size();

    EXPECT_EQ(rig.log().count(QStringLiteral("*****Initializing....*****")), 2);
    // The open port was closed by the start-up, not reported as already open.
    EXPECT_FALSE(rig.log().contains(QStringLiteral("Action: The comport wasn't closed")));
    // The interrupted cycle ends with NewData; its second question is not sent.
    EXPECT_TRUE(harness::waitUntil([&] { return rig.cycles == before + 1; }, 5000));
    ASSERT_TRUE(harness::waitUntil([&] { return line.sentByA().size() >= mark + 8; }, 5000));
    EXPECT_EQ(line.sentByA().mid(mark, 8).toHex(' '), first.toHex(' '));
    EXPECT_TRUE(rig.waitCycles(1));
}

// Port numbers and baud rates that the serial control refuses: each start
// leaves the port closed and clients see which setting; the slave on COM1
// gets no question, nor any write, until a start with good settings.
TEST_F(Regpoll, RefusedPortSettingsKeepTheServerOffTheLineUntilAGoodStart)
{
    ModbusSlave slave(line.pathB(), 1);
    ASSERT_TRUE(slave.ok());
    slave.set(100, 1234);
    const QByteArray good = Settings{}.text(QStringLiteral("regpoll test settings"));
    EXPECT_EQ(rig.startEachRefusedPort(QStringLiteral("regpoll.ini"), good), "");
    settle(500);
    EXPECT_TRUE(line.sentByA().isEmpty());
    EXPECT_EQ(slave.requests(), 0);
    EXPECT_EQ(rig.cycles, 0);
    const QString log = rig.log();
    EXPECT_TRUE(log.contains(QStringLiteral("Action: The comport selected: Com70000, does not exist")));
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid Settings \"12345,N,8,1\": baud rate \"12345\"")));

    rig.restart(QStringLiteral("regpoll.ini"), good);
    ASSERT_TRUE(rig.waitCycles(2));
    EXPECT_DOUBLE_EQ(rig.tank("Ullage", 1001).toDouble(), 12.84);
    EXPECT_FALSE(rig.online->get(QStringLiteral("error")).toBool());
}

// The line hangs up (the far end closed, an adapter pulled out) and a new
// line is linked in its place: the port is opened again once, at the next
// question that meets the hang-up (reported as a closed port) or at the
// time-out of the wait that meets it, and the new slave's values come in
// without a restart.
TEST_F(Regpoll, AHungUpLineIsOpenedAgainAtTheNextQuestionOrTimeOut)
{
    ModbusSlave slave(line.pathB(), 1);
    ASSERT_TRUE(slave.ok());
    slave.set(100, 1234);
    // The one time-out expected is the hang-up's: an answer that a loaded
    // machine holds up must not make another.
    Settings settings;
    settings.timeout = 1000;
    start(settings);
    ASSERT_TRUE(rig.waitCycles(1));
    ASSERT_DOUBLE_EQ(rig.tank("Ullage", 1001).toDouble(), 12.84);

    harness::PtyLink& replacement = rig.newLine();
    ModbusSlave successor(replacement.pathB(), 1);
    ASSERT_TRUE(successor.ok());
    successor.set(100, 2000);
    ASSERT_TRUE(harness::linkPort(rig.folder.path(), 1, replacement.pathA()));
    line.hangUpA();
    EXPECT_TRUE(harness::waitUntil([&] { return rig.tank("Ullage", 1001).toDouble() == 20.5; }, 10000));
    const QString log = rig.log();
    EXPECT_EQ(log.count(QStringLiteral("Comport # 1 hung up: opened again")), 1);
    const qsizetype reports = log.count(QStringLiteral("Error by"));
    EXPECT_EQ(reports, log.count(QStringLiteral("Action: The comport wasn't open.... Opening!")));
    EXPECT_EQ(reports + log.count(QStringLiteral("TIMEOUT #")), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("WILL RESTART")));
}

namespace {

// A register that the client's GM goes to, and nothing read: no reply is
// ever awaited on this line.
const QByteArray writesOnly = "# REGPOLL test ship\r\n"
                              "\"Loading computer\":0:LC:REGPOLL:16:1:100:0.01:0:gm:0:0:401:0\r\n";

class RegpollWritesOnly : public ::testing::TestWithParam<harness::LineLoss> {};

class SlavePeer : public harness::WritePeer {
public:
    explicit SlavePeer(const QString& device)
        : slave_(device, 1)
    {
    }
    bool ok() const { return slave_.ok(); }
    bool hasValue() override { return slave_.get(100) == 123; }

private:
    ModbusSlave slave_;
};

harness::WriteOnlyServer writeOnlyServer(const Settings& settings)
{
    return {QStringLiteral(REGPOLL_SERVER), writesOnly, QStringLiteral("regpoll.ini"),
            settings.text(QStringLiteral("regpoll test settings")),
            [](Proxy& online) { online.put(QStringLiteral("GM"), Variant(1.23)); },
            [](const QString& device) -> std::unique_ptr<harness::WritePeer> {
                auto peer = std::make_unique<SlavePeer>(device);
                return peer->ok() ? std::move(peer) : nullptr;
            }};
}

} // namespace

// Port 1 missing at the start, or hung up under a working cycle: the write
// frames reach the line linked in its place, each due frame that found the
// port closed reported and followed by one attempt to open it.
TEST_P(RegpollWritesOnly, EachDueFrameOnAClosedPortIsReportedAndOpensItAgain)
{
    Settings settings;
    settings.trigger = 100;
    harness::expectWritesReachTheLineLinkedInItsPlace(writeOnlyServer(settings), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Line, RegpollWritesOnly,
                         ::testing::Values(harness::LineLoss::MissingAtStart, harness::LineLoss::HangUp),
                         harness::lineLossName);

// Cycles back to back, each a write frame that finds no line: the pause
// after the frame paces them as it would on a line.
TEST(RegpollWritesOnlyPaced, AFrameWithoutALineKeepsItsPause)
{
    Settings settings;
    settings.trigger = 1;
    settings.sleep = 100;
    harness::expectWriteCyclesKeepTheirPauseWithoutALine(writeOnlyServer(settings), settings.sleep);
}

namespace {

// Slave 1 answers; slave 2 stays silent, so every cycle has one time-out.
const QByteArray twoSlaves = "# REGPOLL test ship\r\n"
                             "\"Tank 1\":1:T1:REGPOLL:3:1:100:0.01:0.5:UN:0:0:1001:0\r\n"
                             "\"Tank 2\":1:T2:REGPOLL:3:2:0:1:0:UN:0:0:1002:0\r\n";

class RegpollOnSimulator : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.ok()); }

    simtest::Config config{"slave 1\nreg 1 100 1234\nslave 2\nreg 2 0 5\n"};
    simtest::Simulator sim{{QStringLiteral("--config"), config.path(), QStringLiteral("--silent"), QStringLiteral("2")}};
    harness::ServerRig rig{QStringLiteral(REGPOLL_SERVER), twoSlaves, sim.path()};
};

} // namespace

// The alternate port's link points nowhere: each second time-out tries the
// switch and reports its failure once, and polling goes on on port 1, whose
// new values keep coming; once the device is there, a switch point takes it.
TEST_F(RegpollOnSimulator, AFailedSwitchIsReportedOncePerAttemptAndPollingGoesOnOnThePortThatWorks)
{
    ASSERT_TRUE(harness::linkPort(rig.folder.path(), 2, rig.folder.path() + QStringLiteral("/gone")));
    Settings settings;
    settings.timeout = 100;
    settings.trigger = 20;
    settings.alternate = 2;
    settings.errorsBeforeSwitch = 2;
    rig.start(QStringLiteral("regpoll.ini"), settings.text(QStringLiteral("regpoll test settings")));
    const QString attempt = QStringLiteral("Error by: MSComm, Section: SwitchCommPort");
    ASSERT_TRUE(harness::waitUntil([&] { return rig.log().count(attempt) >= 3; }, 10000));
    EXPECT_EQ(sim.command("set 1 100 2000"), "ok");
    EXPECT_TRUE(harness::waitUntil([&] { return rig.tank("Ullage", 1001).toDouble() == 20.5; }, 5000));
    EXPECT_EQ(rig.tank("ErrorDescUllage", 1002).toString(), QStringLiteral("Timeout for T2:UN"));

    // Stopped, the log holds whole cycles: one report per second time-out.
    rig.online->call(QStringLiteral("StopOnline"));
    harness::waitUntil([] { return false; }, 500);
    EXPECT_EQ(harness::failedSwitchesDiffer(rig.log(), 2), "");

    harness::PtyLink& second = rig.newLine();
    ASSERT_TRUE(harness::linkPort(rig.folder.path(), 2, second.pathA()));
    rig.start();
    EXPECT_TRUE(harness::waitUntil([&] { return rig.log().contains(QStringLiteral("Using Comport 2")); }, 5000));
    EXPECT_TRUE(harness::waitUntil([&] { return !second.sentByA().isEmpty(); }, 5000));
}
