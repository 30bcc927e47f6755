// dcpollServer end to end: the real program on a private bus, polling the
// DC2000 simulator through a pseudo-terminal, with a client standing in for
// the loading program.
#include "platform/automation/proxy.h"
#include "tests/harness/sim_peer.h"
#include "tests/harness/ptylink.h"
#include "tests/harness/server_rig.h"
#include "tests/tools/sim_process.h"

#include <gtest/gtest.h>

using namespace automation;

namespace {

// Request 22: tanks 1 and 2 (ullage with gain and offset, and an innage);
// 23: tank 3 in 7-character fields; 28: trim and list; 25: a written volume;
// 26: a written volume of gain 0.
const QByteArray sdfile = "# DC2000 test ship\r\n"
                          "\"Tank 1\":1:T1:DC2000:22:1:0:2:0.5:UN:0:0:1001:0\r\n"
                          "\"Tank 2\":1:T2:DC2000:22:2:0:1:0:IN:0:0:1002:0\r\n"
                          "\"Tank 3\":1:T3:DC2000:23:3:0:1:0:UN:0:0:1003:0\r\n"
                          "\"Trim\":1:TR:DC2000:28:1:0:1:0:TR:0:0:2001:0\r\n"
                          "\"List\":1:HE:DC2000:28:2:0:1:0:HE:0:0:2002:0\r\n"
                          "\"Tank 4\":1:T4:DC2000:25:1:0:1:0:vo:0:0:1004:0\r\n"
                          "\"Tank 5\":1:T5:DC2000:26:1:0:0:0:vo:0:0:1005:0\r\n";

const char simConfig[] = "value 22 1 1.500\n"
                         "value 22 2 12.345\n"
                         "value 23 3 7.250\n"
                         "record trim MEASURED\n"
                         "record list FIXED\n"
                         "record measured-trim 0.50\n"
                         "record fixed-list -1.25\n";

// The settings file: time-out, trigger and pause in milliseconds, the
// alternate port (-1: none) and the time-outs per port switch; `seventh` adds
// an 18th line.
QByteArray settingsText(int timeout, int trigger, int sleep, bool seventh = false, int alternate = -1, int perSwitch = 1,
                        int baud = 9600)
{
    QByteArray text = QStringLiteral("# DC2000 test settings\n%6\n1\n8\n1\nN\n%1\n%2\n3\nFalse\nFalse\n%3\nFalse\nFalse\nFalse\n"
                                     "False\n%4\n%5\n")
                          .arg(timeout)
                          .arg(trigger)
                          .arg(sleep)
                          .arg(alternate)
                          .arg(perSwitch)
                          .arg(baud)
                          .toUtf8();
    if (seventh)
        text += "False\n";
    return text;
}

class Dcpoll : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.ok()); }
    void start(const QByteArray& settings) { rig.start(QStringLiteral("norcontrol.ini"), settings); }
    bool waitCycles(int count, int timeoutMs = 15000) { return rig.waitCycles(count, timeoutMs); }
    Variant tank(const char* member, int32_t compId) { return rig.tank(member, compId); }
    QString log() const { return rig.log(); }

    simtest::Config config{simConfig};
    simtest::Simulator sim{{QStringLiteral("--config"), config.path()}};
    harness::ServerRig rig{QStringLiteral(DCPOLL_SERVER), sdfile, sim.path()};
    std::shared_ptr<Proxy>& online = rig.online;
};

} // namespace

TEST_F(Dcpoll, ReadsRequests22_23And28AndWritesWhatAClientPuts)
{
    start(settingsText(500, 50, 5));
    ASSERT_TRUE(waitCycles(2));

    EXPECT_DOUBLE_EQ(tank("Ullage", 1001).toDouble(), 3.5); // 1.5 x 2 + 0.5
    EXPECT_FALSE(tank("ErrorUllage", 1001).toBool());
    EXPECT_EQ(tank("ErrorDescUllage", 1001).toString(), QStringLiteral("Startup"));
    EXPECT_DOUBLE_EQ(tank("Innage", 1002).toDouble(), 12.345);
    EXPECT_DOUBLE_EQ(tank("Ullage", 1003).toDouble(), 7.25);
    EXPECT_DOUBLE_EQ(online->get(QStringLiteral("Trim")).toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(online->get(QStringLiteral("List")).toDouble(), -1.25);

    // The trim is read from its fixed value once the status word says so.
    EXPECT_EQ(sim.command("record trim FIXED"), "ok");
    EXPECT_EQ(sim.command("record fixed-trim 0.75"), "ok");
    ASSERT_TRUE(waitCycles(2));
    EXPECT_DOUBLE_EQ(online->get(QStringLiteral("Trim")).toDouble(), 0.75);

    // An OFFSCAN tank.
    EXPECT_EQ(sim.command("offscan 22 2 on"), "ok");
    ASSERT_TRUE(waitCycles(2));
    EXPECT_EQ(tank("ErrorDescInnage", 1002).toString(), QStringLiteral("Tank is set OFFSCAN T2:IN"));
    EXPECT_FALSE(tank("ErrorUllage", 1001).toBool());

    // A written volume, field by field at the simulator.
    online->put(QStringLiteral("Volume"), Variant(1234.56), {Variant(int32_t(1004))});
    EXPECT_TRUE(harness::waitUntil(
        [&] { return sim.command("written 25 1").find("\"  1234.6\" value 1234.6") != std::string::npos; }, 5000));
    EXPECT_TRUE(log().contains(QStringLiteral("Requested :$22 013001002 ")));
}

TEST_F(Dcpoll, AFaultMarksOnlyItsRequestAndClearsWhenItEnds)
{
    start(settingsText(500, 50, 5));
    ASSERT_TRUE(waitCycles(2));
    ASSERT_FALSE(tank("ErrorUllage", 1001).toBool());

    EXPECT_EQ(sim.command("fault checksum 22 on"), "ok");
    ASSERT_TRUE(waitCycles(2));
    EXPECT_EQ(tank("ErrorDescUllage", 1001).toString(), QStringLiteral("Checksum is WRONG T1:UN"));
    EXPECT_EQ(tank("ErrorDescInnage", 1002).toString(), QStringLiteral("Checksum is WRONG T2:IN"));
    EXPECT_FALSE(tank("ErrorUllage", 1003).toBool());
    EXPECT_TRUE(log().contains(QStringLiteral("Reply was WRONG.")));

    EXPECT_EQ(sim.command("fault clear"), "ok");
    ASSERT_TRUE(waitCycles(2));
    EXPECT_FALSE(tank("ErrorUllage", 1001).toBool());
    EXPECT_FALSE(tank("ErrorInnage", 1002).toBool());
}

TEST_F(Dcpoll, ASilentRequestTimesOut)
{
    start(settingsText(100, 50, 5));
    ASSERT_TRUE(waitCycles(1));
    EXPECT_EQ(sim.command("fault silent 23 on"), "ok");
    EXPECT_TRUE(harness::waitUntil(
        [&] { return tank("ErrorDescUllage", 1003).toString() == QStringLiteral("Timeout for T3:UN"); }, 10000));
    EXPECT_FALSE(tank("ErrorUllage", 1001).toBool());
    EXPECT_TRUE(log().contains(QStringLiteral("TIMEOUT #1 was triggered, by: CommunicationIn")));
}

TEST_F(Dcpoll, AnEighteenthSettingsLineReadsRequest22InSevenCharacters)
{
    EXPECT_EQ(sim.command("width 22 7 X"), "ok");
    start(settingsText(500, 50, 5, true));
    ASSERT_TRUE(waitCycles(2));
    EXPECT_DOUBLE_EQ(tank("Ullage", 1001).toDouble(), 3.5);
    EXPECT_FALSE(tank("ErrorUllage", 1001).toBool());
}

// Every fault of a reply to request 22 marks its two rows with the check's
// text, leaves the other requests' rows good, and clears once the fault ends.
TEST_F(Dcpoll, EachReplyFaultMarksOnlyItsRequestWithItsTextAndClears)
{
    start(settingsText(300, 50, 5));
    ASSERT_TRUE(waitCycles(1));

    struct Case {
        const char* fault;   // the simulator's fault on request 22
        const char* tank1;   // the error text of T1:UN, empty when it stays good
        const char* tank2;   // of T2:IN
    };
    const Case cases[] = {
        {"checksum", "Checksum is WRONG T1:UN", "Checksum is WRONG T2:IN"},
        {"checksum-case", "Checksum is WRONG T1:UN", "Checksum is WRONG T2:IN"},
        {"request", "Received request number not same as in question T1:UN",
         "Received request number not same as in question T2:IN"},
        {"error-byte", "Error byte in received message T1:UN", "Error byte in received message T2:IN"},
        {"length", "Wrong message length T1:UN", "Wrong message length T2:IN"},
        {"length-digits", "Wrong message length T1:UN", "Wrong message length T2:IN"},
        {"lone-lf", "Wrong message length T1:UN", "Wrong message length T2:IN"},
        {"range", "Wrong first or last tank number received T1:UN", "Wrong first or last tank number received T2:IN"},
        {"few-fields", "", "Not a numeric value: '' T2:IN"},
        {"not-numeric", "Not a numeric value: '  12/3.4' T1:UN", ""},
        {"silent", "Timeout for T1:UN", "Timeout for T2:IN"},
        {"no-lf", "Timeout for T1:UN", "Timeout for T2:IN"},
        // The reply ends at its line feed: what follows is dropped before
        // the next question, never read as the next reply.
        {"trailing", "", ""},
        // A line ahead of the reply is taken for the reply.
        {"noise", "Wrong message length T1:UN", "Wrong message length T2:IN"},
    };
    // A row's error text, empty while it is good.
    auto mark = [&](const char* quantity, int32_t compId) {
        const QString q = QString::fromLatin1(quantity);
        return online->get(QStringLiteral("Error") + q, {Variant(compId)}).toBool()
            ? online->get(QStringLiteral("ErrorDesc") + q, {Variant(compId)}).toString().toStdString()
            : std::string();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(sim.command(std::string("fault ") + c.fault + " 22 on"), "ok");
        EXPECT_TRUE(harness::waitUntil(
            [&] { return mark("Ullage", 1001) == c.tank1 && mark("Innage", 1002) == c.tank2; }, 10000))
            << mark("Ullage", 1001) << " / " << mark("Innage", 1002);
        // Whole cycles later the marks are the same, the other requests good.
        ASSERT_TRUE(waitCycles(1));
        EXPECT_EQ(mark("Ullage", 1001), c.tank1);
        EXPECT_EQ(mark("Innage", 1002), c.tank2);
        EXPECT_EQ(mark("Ullage", 1003), "");
        EXPECT_EQ(mark("Innage", 2001), "");
        EXPECT_EQ(sim.command("fault clear"), "ok");
        EXPECT_TRUE(harness::waitUntil([&] { return mark("Ullage", 1001).empty() && mark("Innage", 1002).empty(); }, 10000))
            << mark("Ullage", 1001) << " / " << mark("Innage", 1002);
    }
}

// A reply later than the time-out: its request times out, and the reply,
// arriving in the wait for the next request, is rejected there. A reply split
// by a pause is one reply.
TEST_F(Dcpoll, ALateReplyIsRejectedInTheNextWaitAndASplitOneIsRead)
{
    start(settingsText(300, 50, 5));
    ASSERT_TRUE(waitCycles(1));
    EXPECT_EQ(sim.command("fault late 22 450"), "ok");
    EXPECT_TRUE(harness::waitUntil(
        [&] { return tank("ErrorDescUllage", 1001).toString() == QStringLiteral("Timeout for T1:UN"); }, 10000));
    EXPECT_TRUE(harness::waitUntil(
        [&] {
            return tank("ErrorDescUllage", 1003).toString()
                == QStringLiteral("Received request number not same as in question T3:UN");
        },
        10000));

    EXPECT_EQ(sim.command("fault clear"), "ok");
    EXPECT_EQ(sim.command("fault split 22 100"), "ok");
    EXPECT_TRUE(harness::waitUntil(
        [&] { return !tank("ErrorUllage", 1001).toBool() && !tank("ErrorUllage", 1003).toBool(); }, 10000));
    ASSERT_TRUE(waitCycles(2));
    EXPECT_FALSE(tank("ErrorUllage", 1001).toBool());
}

// A write frame that cannot be built (a gain of 0, a value wider than its
// field) is not sent, and nothing goes in its place; the next value that fits
// goes out again.
TEST_F(Dcpoll, AWriteFrameThatCannotBeBuiltIsNotSent)
{
    auto writtenCount = [&](const char* target) {
        const std::string answer = sim.command(std::string("written ") + target);
        const auto at = answer.find(" count ");
        return at == std::string::npos ? 0 : std::atoi(answer.c_str() + at + 7);
    };
    start(settingsText(500, 50, 5));
    ASSERT_TRUE(waitCycles(2));
    EXPECT_GT(writtenCount("25 1"), 0);
    EXPECT_EQ(sim.command("written 26 1"), "written 26 001 none");

    online->put(QStringLiteral("Volume"), Variant(123456789.0), {Variant(int32_t(1004))});
    ASSERT_TRUE(waitCycles(1)); // the put is in place from the next cycle on
    const int before = writtenCount("25 1");
    ASSERT_TRUE(waitCycles(3));
    EXPECT_EQ(writtenCount("25 1"), before);
    EXPECT_EQ(sim.command("written 26 1"), "written 26 001 none");
    EXPECT_EQ(sim.command("malformed"), "malformed 0 none");

    online->put(QStringLiteral("Volume"), Variant(12.5), {Variant(int32_t(1004))});
    EXPECT_TRUE(harness::waitUntil(
        [&] { return sim.command("written 25 1").find("\"    12.5\" value 12.5") != std::string::npos; }, 10000));
}

// A line with nothing on it: the server waits on its timers, not on the
// processor.
TEST_F(Dcpoll, ASilentLineCostsUnderFivePercentOfAProcessor)
{
    ASSERT_EQ(sim.command("fault silent * on"), "ok");
    start(settingsText(300, 50, 5));
    ASSERT_TRUE(harness::waitUntil([&] { return log().contains(QStringLiteral("TIMEOUT #1 was")); }, 10000));
    EXPECT_LT(harness::processorShare(rig.serverPid(), 3000), 0.05);
}

// Every third time-out moves the questions to the other port and back; the
// 51st restarts the server on its own port, and polling goes on there.
TEST_F(Dcpoll, TimeOutsSwitchPortsAndTheFiftyFirstRestarts)
{
    harness::PtyLink& second = rig.newLine();
    ASSERT_TRUE(harness::linkPort(rig.folder.path(), 2, second.pathA()));
    ASSERT_EQ(sim.command("fault silent * on"), "ok");
    start(settingsText(20, 10, 1, false, 2, 3));

    EXPECT_TRUE(harness::waitUntil(
        [&] { return tank("ErrorDescUllage", 1001).toString() == QStringLiteral("Timeout for T1:UN"); }, 10000));
    EXPECT_EQ(online->get(QStringLiteral("ErrorDescription")).toString().left(24), QStringLiteral("TimeOut on the Com Port "));
    ASSERT_TRUE(harness::waitUntil(
        [&] { return log().contains(QStringLiteral("MAXIMUM NUMBER OF TIMEOUTS EXCEEDED (Value set to 51)")); }, 30000));
    ASSERT_EQ(sim.command("fault clear"), "ok");

    const QString text = log();
    const auto at = [&](const QString& line) { return text.indexOf(line); };
    const qsizetype toSecond = at(QStringLiteral("Using Comport 2"));
    ASSERT_GT(toSecond, 0);
    EXPECT_LT(at(QStringLiteral("TIMEOUT #3 was")), toSecond);
    EXPECT_GT(at(QStringLiteral("TIMEOUT #4 was")), toSecond);
    const qsizetype back = text.indexOf(QStringLiteral("Using Comport 1"), toSecond);
    EXPECT_LT(at(QStringLiteral("TIMEOUT #6 was")), back);
    EXPECT_GT(at(QStringLiteral("TIMEOUT #7 was")), back);
    EXPECT_FALSE(second.sentByA().isEmpty());

    // Polling goes on after the restart, on port 1.
    ASSERT_TRUE(waitCycles(2));
    EXPECT_EQ(log().count(QStringLiteral("*****Initializing....*****")), 2);
    EXPECT_FALSE(tank("ErrorUllage", 1001).toBool());
    EXPECT_DOUBLE_EQ(tank("Ullage", 1001).toDouble(), 3.5);
}

// An alternate port whose link points nowhere: the rows of the request that
// timed out are marked all the same; each switch point reports the failure
// once, and polling goes on on port 1, whose new values keep coming; once
// the device is there, a switch point takes it.
TEST_F(Dcpoll, AFailedSwitchIsReportedOncePerAttemptAndPollingGoesOnOnThePortThatWorks)
{
    ASSERT_TRUE(harness::linkPort(rig.folder.path(), 3, rig.folder.path() + QStringLiteral("/gone")));
    ASSERT_EQ(sim.command("fault silent 23 on"), "ok");
    start(settingsText(100, 20, 5, false, 3, 2));
    EXPECT_TRUE(harness::waitUntil(
        [&] { return tank("ErrorDescUllage", 1003).toString() == QStringLiteral("Timeout for T3:UN"); }, 10000));
    const QString attempt = QStringLiteral("Error by: MSComm, Section: SwitchCommPort");
    ASSERT_TRUE(harness::waitUntil([&] { return log().count(attempt) >= 3; }, 10000));
    const QString text = log();
    EXPECT_LT(text.indexOf(QStringLiteral("No reply received")), text.indexOf(attempt));
    EXPECT_EQ(sim.command("value 22 1 2.000"), "ok");
    EXPECT_TRUE(harness::waitUntil([&] { return tank("Ullage", 1001).toDouble() == 4.5; }, 5000));

    // Stopped, the log holds whole cycles: one report per second time-out.
    online->call(QStringLiteral("StopOnline"));
    harness::waitUntil([] { return false; }, 500);
    EXPECT_EQ(harness::failedSwitchesDiffer(log(), 3), "");

    harness::PtyLink& third = rig.newLine();
    ASSERT_TRUE(harness::linkPort(rig.folder.path(), 3, third.pathA()));
    rig.start();
    EXPECT_TRUE(harness::waitUntil([&] { return log().contains(QStringLiteral("Using Comport 3")); }, 5000));
    EXPECT_TRUE(harness::waitUntil([&] { return !third.sentByA().isEmpty(); }, 5000));
}

// Port numbers and baud rates that the serial control refuses: each start
// leaves the port closed and clients see which setting; the DC2000 on COM1
// gets no question, nor any write frame, until a start with good settings.
TEST_F(Dcpoll, RefusedPortSettingsKeepTheServerOffTheLineUntilAGoodStart)
{
    const QByteArray good = settingsText(300, 50, 5);
    EXPECT_EQ(rig.startEachRefusedPort(QStringLiteral("norcontrol.ini"), good), "");
    harness::waitUntil([] { return false; }, 500);
    EXPECT_EQ(sim.command("counts"), "counts questions 0 writes 0 malformed 0");
    EXPECT_EQ(rig.cycles, 0);
    EXPECT_TRUE(log().contains(QStringLiteral("Action: The comport selected: Com256, does not exist")));

    rig.restart(QStringLiteral("norcontrol.ini"), good);
    ASSERT_TRUE(waitCycles(2));
    EXPECT_DOUBLE_EQ(tank("Ullage", 1001).toDouble(), 3.5);
}

namespace {

// A written volume and nothing read: no reply is ever awaited on this line.
const QByteArray writesOnly = "# DC2000 test ship\r\n"
                              "\"Tank 4\":1:T4:DC2000:25:1:0:1:0:vo:0:0:1004:0\r\n";

class DcpollWritesOnly : public ::testing::TestWithParam<harness::LineLoss> {};

harness::WriteOnlyServer writeOnlyServer(int trigger, int sleep)
{
    return {QStringLiteral(DCPOLL_SERVER), writesOnly, QStringLiteral("norcontrol.ini"), settingsText(1000, trigger, sleep),
            [](Proxy& online) { online.put(QStringLiteral("Volume"), Variant(1234.56), {Variant(int32_t(1004))}); },
            [](const QString& device) { return harness::SimulatorPeer::on(device, "written 25 1", "value 1234.6"); }};
}

} // namespace

// Port 1 missing at the start, or hung up under a working cycle: the write
// frames reach the line linked in its place, each due frame that found the
// port closed reported and followed by one attempt to open it.
TEST_P(DcpollWritesOnly, EachDueFrameOnAClosedPortIsReportedAndOpensItAgain)
{
    harness::expectWritesReachTheLineLinkedInItsPlace(writeOnlyServer(100, 5), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Line, DcpollWritesOnly,
                         ::testing::Values(harness::LineLoss::MissingAtStart, harness::LineLoss::HangUp),
                         harness::lineLossName);

// Cycles back to back, each a write frame that finds no line: the pause
// after the frame paces them as it would on a line.
TEST(DcpollWritesOnlyPaced, AFrameWithoutALineKeepsItsPause)
{
    harness::expectWriteCyclesKeepTheirPauseWithoutALine(writeOnlyServer(1, 100), 100);
}

// A line paced at its baud rate (at 1200 a character takes 8.3 ms) carries
// replies of every length the DC2000 sends: two tanks, one tank, request
// 28's record, a frame without fields (the last field left out of a
// one-tank reply) and an error reply of 20 characters to a request of 123
// tanks, whose full reply (1004 characters) would take longer than the
// time-out. Each is taken as it came: nothing times out.
class DcpollPaced : public ::testing::TestWithParam<int> {
protected:
    static QByteArray rows()
    {
        QByteArray text = "\"Tank 1\":1:T1:DC2000:22:1:0:1:0:UN:0:0:1001:0\r\n"
                          "\"Tank 2\":1:T2:DC2000:22:2:0:1:0:UN:0:0:1002:0\r\n"
                          "\"Tank 3\":1:T3:DC2000:23:3:0:1:0:UN:0:0:1003:0\r\n"
                          "\"Tank 4\":1:T4:DC2000:26:1:0:1:0:UN:0:0:1004:0\r\n"
                          "\"Trim\":1:TR:DC2000:28:1:0:1:0:TR:0:0:2001:0\r\n"
                          "\"List\":1:HE:DC2000:28:2:0:1:0:HE:0:0:2002:0\r\n";
        for (int t = 1; t <= 123; ++t)
            text += QStringLiteral("\"Tank %1\":1:E%1:DC2000:24:%1:0:1:0:UN:0:0:%2:0\r\n").arg(t).arg(3000 + t).toUtf8();
        return text;
    }

    simtest::Simulator sim{{QStringLiteral("--baud"), QString::number(GetParam())}};
    harness::ServerRig rig{QStringLiteral(DCPOLL_SERVER), rows(), sim.path()};
};

TEST_P(DcpollPaced, RepliesOfEveryLengthAreTakenAsTheyCameAtTheLinesPace)
{
    ASSERT_TRUE(rig.ok());
    ASSERT_EQ(sim.command("fault error-reply 24 on"), "ok");
    ASSERT_EQ(sim.command("fault few-fields 26 on"), "ok");
    // The longest reply (the record, 76 characters) well inside the time-out,
    // which the 123 tanks' whole reply would pass by far.
    const int timeout = GetParam() == 1200 ? 1500 : 700;
    rig.start(QStringLiteral("norcontrol.ini"), settingsText(timeout, 50, 5, false, -1, 1, GetParam()));
    ASSERT_TRUE(rig.waitCycles(2, 20000));

    EXPECT_FALSE(rig.tank("ErrorUllage", 1001).toBool());
    EXPECT_FALSE(rig.tank("ErrorUllage", 1002).toBool());
    EXPECT_FALSE(rig.tank("ErrorUllage", 1003).toBool());
    EXPECT_FALSE(rig.tank("ErrorInnage", 2001).toBool());
    EXPECT_FALSE(rig.tank("ErrorInnage", 2002).toBool());
    EXPECT_EQ(rig.tank("ErrorDescUllage", 1004).toString(), QStringLiteral("Not a numeric value: '' T4:UN"));
    EXPECT_EQ(rig.tank("ErrorDescUllage", 3001).toString(), QStringLiteral("Error byte in received message E1:UN"));
    EXPECT_EQ(rig.tank("ErrorDescUllage", 3123).toString(), QStringLiteral("Error byte in received message E123:UN"));
    EXPECT_FALSE(rig.log().contains(QStringLiteral("TIMEOUT #")));
}

INSTANTIATE_TEST_SUITE_P(Baud, DcpollPaced, ::testing::Values(1200, 9600));
