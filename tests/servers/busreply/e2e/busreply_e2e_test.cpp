// busreply end to end: the real program on a private bus with the results
// store and the loading program's stand-in, answering a real Modbus RTU
// master (libmodbus) through a pseudo-terminal cable.
#include "platform/automation/proxy.h"
#include "platform/runtime/error.h"
#include "servers/template/modbus_frames.h"
#include "tests/harness/bus.h"
#include "tests/harness/modbus_master.h"
#include "tests/harness/modbus_settings.h"
#include "tests/harness/ptylink.h"
#include "tests/harness/server_rig.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <atomic>
#include <csignal>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace automation;
using servers::modbus::readQuestion;
using servers::modbus::withCrc;

namespace {

const QByteArray sdfile = "# BUSREPLY test ship\r\n"
                          "\"Tank 1\":1:T1:BUSREPLY:3:1:100:0.5:0:un:0:0:1001:0\r\n"
                          "\"Tank 1\":1:T1:BUSREPLY:3:1:101:0.5:0:de:0:0:1001:0\r\n"
                          "\"Draught fore\":1:DF:BUSREPLY:3:1:102:0.01:0:df:0:0:2001:0\r\n"
                          // A row whose gate stays closed (the total rate is never
                          // written here), then one after a gap.
                          "\"Tank 2\":1:T2:BUSREPLY:3:1:104:1:0:to:0:0:1002:0\r\n"
                          "\"Tank 2\":1:T2:BUSREPLY:3:1:106:1:0:in:0:0:1002:0\r\n"
                          "\"Frame 120\":1:FR120:BUSREPLY:4:1:10:1:0:sf:0:0:3001:0\r\n"
                          "\"Frame 120\":1:FR120:BUSREPLY:4:1:11:10:0:bm:0:0:3001:0\r\n"
                          "\"Frame 120\":1:FR120:BUSREPLY:4:1:12:1:0:sfperc:0:0:3001:0\r\n"
                          "\"Frame 120\":1:FR120:BUSREPLY:4:1:13:1:0:bmperc:0:0:3001:0\r\n";

// Rows of strength read-out points: "sf" of frame f at input register f - 1.
QByteArray strengthRows(const std::vector<int>& frames)
{
    QByteArray rows;
    for (const int f : frames)
        rows += QStringLiteral("\"Frame %1\":1:FR%1:BUSREPLY:4:1:%2:1:0:sf:0:0:%3:0\r\n").arg(f).arg(f - 1).arg(4000 + f).toUtf8();
    return rows;
}

// Questions come when the master likes: a second's wait by default.
struct Settings : harness::ModbusSettings {
    Settings() { timeout = 1000; }
};

// A device on the master's side of the line that sends `bytes` every
// `periodMs` until it goes: noise, or a stream that never falls quiet.
class Stream {
public:
    Stream(const QString& device, QByteArray bytes, int periodMs)
        : fd_(::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY))
    {
        if (fd_ < 0)
            return;
        termios raw{};
        ::tcgetattr(fd_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(fd_, TCSANOW, &raw);
        thread_ = std::thread([this, bytes = std::move(bytes), periodMs] {
            while (!done_) {
                (void)!::write(fd_, bytes.constData(), size_t(bytes.size()));
                std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
            }
        });
    }
    ~Stream() { stop(); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Ends the stream; what it sent and nobody read is dropped.
    void stop()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0) {
            ::tcflush(fd_, TCIOFLUSH);
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class Busreply : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.ok());
        server = folder.install(QStringLiteral(BUSREPLY_SERVER));
        folder.write(QStringLiteral("Sdfile.1"), sdfile);
        ASSERT_TRUE(harness::linkPort(folder.path(), 1, line.pathA()));
        ASSERT_TRUE(folder.registerProgram(server, bus));
        ASSERT_TRUE(folder.registerProgram(folder.install(QStringLiteral(TALLYBOX)), bus));
        ASSERT_TRUE(folder.registerProgram(folder.install(QStringLiteral(HXSTANDIN)), bus));
        hx = Proxy::create(QStringLiteral("clsHX"), bus.client());
        // Point 7 of the store is frame 120.
        stage(7, QStringLiteral("120"), -1234.4, -56789.6, -85.4, -85.4);
    }

    // The server ends before its line goes (see PrivateBus::endServices).
    void TearDown() override { bus.endServices(); }

    void stage(int32_t rop, const QString& name, double sf, double bm, double sfperc, double bmperc)
    {
        hx->call(QStringLiteral("StagePoint"),
                 {Variant(rop), Variant(name), Variant(sf), Variant(bm), Variant(sfperc), Variant(bmperc)});
    }

    void start(const Settings& settings) { start(settings.text(QStringLiteral("busreply test settings"))); }

    // Writes the settings file and starts the server; once the client has
    // started it, after a stop.
    void start(const QByteArray& settings)
    {
        folder.write(QStringLiteral("busreply.ini"), settings);
        if (online) {
            online->call(QStringLiteral("StopOnline"));
        } else {
            connector = Proxy::create(QStringLiteral("busreply.Connector"), bus.client());
            online = std::dynamic_pointer_cast<Proxy>(connector->get(QStringLiteral("GetOnlineObj")).toObject());
            online->onEvent(QStringLiteral("NewData"), [this](const std::vector<Variant>&) { ++passes; });
        }
        online->call(QStringLiteral("StartOnline"));
    }

    QString log() const { return QString::fromUtf8(folder.read(QStringLiteral("Logs/busreply.log"))); }

    // The process that serves a bus name; 0 when none does.
    qint64 pidOf(const char* busName)
    {
        return bus.connection().interface()->servicePid(QString::fromLatin1(busName)).value();
    }

    // Ends a process and waits until its bus name is free.
    void kill(const char* busName)
    {
        const qint64 pid = pidOf(busName);
        ASSERT_GT(pid, 0);
        ::kill(pid_t(pid), SIGKILL);
        harness::waitUntil([&] { return !bus.connection().interface()->isServiceRegistered(QString::fromLatin1(busName)).value(); }, 5000);
    }

    // The registers once the master gets an answer, asking for up to 10 s.
    static std::optional<std::vector<uint16_t>> answer(ModbusMaster& master, int first, int count, bool input = false)
    {
        std::optional<std::vector<uint16_t>> got;
        harness::waitUntil([&] { return (got = master.read(first, count, input)).has_value(); }, 10000);
        return got;
    }

    // A further line (another port, a replacement): like the fixture's own,
    // it outlives the server, which TearDown ends first.
    harness::PtyLink& otherLine() { return *otherLines.emplace_back(std::make_unique<harness::PtyLink>()); }

    // A second line linked as port 2, and settings that switch to it at
    // every third time-out.
    Settings switchingToASecondLine(int timeout)
    {
        EXPECT_TRUE(harness::linkPort(folder.path(), 2, otherLine().pathA()));
        Settings settings;
        settings.timeout = timeout;
        settings.trigger = 10;
        settings.alternate = 2;
        settings.errorsBeforeSwitch = 3;
        return settings;
    }

    // A client's StopOnline and StartOnline, as the only client.
    void restart()
    {
        online->call(QStringLiteral("StopOnline"));
        online->call(QStringLiteral("StartOnline"));
    }

    harness::PrivateBus bus;
    harness::ProgramFolder folder;
    harness::PtyLink line;
    std::vector<std::unique_ptr<harness::PtyLink>> otherLines;
    QString server;
    std::shared_ptr<Proxy> hx;
    std::shared_ptr<Proxy> connector;
    std::shared_ptr<Proxy> online;
    int passes = 0;
};

} // namespace

TEST_F(Busreply, TankValuesThatAClientPutsAreReadByTheMaster)
{
    start(Settings{});
    ModbusMaster master(line.pathB(), 1);
    ASSERT_TRUE(master.ok());
    online->put(QStringLiteral("Ullage"), Variant(117.25), {Variant(int32_t(1001))});
    online->put(QStringLiteral("Density"), Variant(51.25), {Variant(int32_t(1001))});
    online->put(QStringLiteral("DraftFore"), Variant(8.5));

    EXPECT_EQ(answer(master, 100, 3), (std::vector<uint16_t>{234, 102, 850}));
    EXPECT_EQ(master.raw(readQuestion(1, 3, 100, 2)), QByteArray::fromHex("010304 00EA 0066 5BED"));
}

TEST_F(Busreply, RefusedQuestionsGetNothingAndTheNextGoodOneIsAnswered)
{
    start(Settings{});
    ModbusMaster master(line.pathB(), 1);
    ASSERT_TRUE(master.ok());
    online->put(QStringLiteral("Ullage"), Variant(3.0), {Variant(int32_t(1001))});
    ASSERT_TRUE(answer(master, 100, 1).has_value());

    QByteArray badCrc = readQuestion(1, 3, 100, 1);
    badCrc[7] = char(badCrc[7] ^ 1);
    const QByteArray refused[] = {
        readQuestion(1, 3, 0, 65535),        // no 131 kB answer
        readQuestion(1, 6, 100, 1),          // a write is no read
        readQuestion(2, 3, 100, 1),          // another slave
        readQuestion(1, 3, 100, 0),          // nothing asked
        badCrc,                              // broken on the line
        withCrc(QByteArray::fromHex("0103006400")), // too short
        readQuestion(1, 3, 500, 2),          // no row there
    };
    for (const QByteArray& q : refused)
        EXPECT_TRUE(master.raw(q, 300).isEmpty()) << q.toHex().constData();
    EXPECT_EQ(master.read(100, 1), (std::vector<uint16_t>{6}));
}

TEST_F(Busreply, ClosedGatesAndGapsDoNotStopAReplyAValueOutsideTheRegisterDoes)
{
    start(Settings{});
    ModbusMaster master(line.pathB(), 1);
    ASSERT_TRUE(master.ok());
    online->put(QStringLiteral("Ullage"), Variant(10.0), {Variant(int32_t(1001))});
    online->put(QStringLiteral("Innage"), Variant(7.0), {Variant(int32_t(1002))});
    const std::optional<std::vector<uint16_t>> got = answer(master, 100, 7);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), 7u);
    EXPECT_EQ((*got)[0], 20);
    EXPECT_EQ((*got)[3], 0); // no row
    EXPECT_EQ((*got)[4], 0); // the closed gate
    EXPECT_EQ((*got)[6], 7); // the row after the gap

    // 40000 / 0.5 does not fit a register: no reply, nothing on the line,
    // and not the last reply either; questions without that row still answered.
    online->put(QStringLiteral("Ullage"), Variant(40000.0), {Variant(int32_t(1001))});
    const qsizetype sentBefore = line.sentByA().size();
    EXPECT_TRUE(master.raw(readQuestion(1, 3, 100, 7), 300).isEmpty());
    EXPECT_EQ(line.sentByA().size(), sentBefore);
    EXPECT_EQ(master.read(106, 1), (std::vector<uint16_t>{7}));
    online->put(QStringLiteral("Ullage"), Variant(-10.0), {Variant(int32_t(1001))});
    EXPECT_EQ(master.read(100, 1), (std::vector<uint16_t>{uint16_t(-20)}));
}

TEST_F(Busreply, StrengthValuesStagedInTheLoadingProgramAreSeenAtTheNextQuestion)
{
    start(Settings{});
    ModbusMaster master(line.pathB(), 1);
    ASSERT_TRUE(master.ok());
    EXPECT_EQ(answer(master, 10, 4, true), (std::vector<uint16_t>{0xFB2E, 0x162F, 0x0055, 0xFFAB}));

    stage(7, QStringLiteral("120"), 500, 1000, 10, 20);
    EXPECT_EQ(master.read(10, 4, true), (std::vector<uint16_t>{500, 100, 10, 20}));
    hx->put(QStringLiteral("HasSF"), Variant(false));
    EXPECT_EQ(master.read(10, 4, true), (std::vector<uint16_t>{0, 0, 0, 0}));
}

TEST_F(Busreply, BytesBeforeTheLoopAreDroppedAndASplitQuestionIsAnsweredOnce)
{
    Settings settings;
    settings.trigger = 1500;
    start(settings);
    ModbusMaster master(line.pathB(), 1);
    ASSERT_TRUE(master.ok());
    online->put(QStringLiteral("Ullage"), Variant(5.0), {Variant(int32_t(1001))});
    // Start-up is over, the loop not yet running: this question is never answered.
    EXPECT_TRUE(master.raw(readQuestion(1, 3, 100, 1), 300).isEmpty());
    ASSERT_TRUE(harness::waitUntil([&] { return passes > 0; }, 10000));
    const QByteArray q = readQuestion(1, 3, 100, 1);
    const QByteArray reply = withCrc(QByteArray::fromHex("010302000A"));
    // Gaps shorter than the 25 ms quiet time: one question, one reply.
    EXPECT_EQ(master.raw({q.left(3), q.mid(3, 3), q.mid(6)}, 8, 500, 200), reply);
}

TEST_F(Busreply, SilencesSwitchPortsAndOnlySilencesInARowRestart)
{
    start(switchingToASecondLine(30));
    ModbusMaster master(line.pathB(), 1);
    ASSERT_TRUE(master.ok());
    ASSERT_TRUE(harness::waitUntil([&] { return log().contains(QStringLiteral("Using Comport 2")); }, 10000));
    EXPECT_TRUE(log().contains(QStringLiteral("TIMEOUT #3 was triggered, by: CommunicationIn")));
    EXPECT_TRUE(log().contains(QStringLiteral("No question received")));
    ASSERT_TRUE(harness::waitUntil([&] { return log().contains(QStringLiteral("WILL RESTART...")); }, 20000));

}

TEST_F(Busreply, AMasterThatAsksNowAndThenCausesNoRestart)
{
    Settings settings;
    settings.timeout = 100;
    settings.trigger = 10;
    start(settings);
    ModbusMaster master(line.pathB(), 1, 200);
    ASSERT_TRUE(master.ok());
    online->put(QStringLiteral("Ullage"), Variant(1.0), {Variant(int32_t(1001))});
    auto answered = [&] {
        std::optional<std::vector<uint16_t>> got;
        harness::waitUntil([&] { return (got = master.read(100, 1)).has_value(); }, 4000);
        return got;
    };
    // About 15 silences between answers, over a hundred in all.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(answered(), (std::vector<uint16_t>{2}));
        harness::waitUntil([] { return false; }, 1500);
    }
    EXPECT_TRUE(log().contains(QStringLiteral("TIMEOUT #12 was triggered")));
    EXPECT_FALSE(log().contains(QStringLiteral("WILL RESTART...")));
}

TEST_F(Busreply, AQuestionDuringWhichAStartRanIsDropped)
{
    start(Settings{});
    ModbusMaster master(line.pathB(), 1, 4000);
    ASSERT_TRUE(master.ok());
    ASSERT_TRUE(answer(master, 10, 1, true).has_value());
    // Busy for 3 s of the master's 4: time enough for the client's restart.
    hx->put(QStringLiteral("DelayMs"), Variant(int32_t(3000)));
    const auto handOvers = [&] { return hx->get(QStringLiteral("SetTallyboxCalls")).toInt32(); };
    const int32_t before = handOvers();
    std::optional<std::vector<uint16_t>> during = std::vector<uint16_t>{};
    std::thread asking([&] { during = master.read(10, 4, true); });
    // The server waits on the loading program's SetTallybox meanwhile and
    // serves the client: a stop and a new start run inside that wait.
    const bool waiting = harness::waitUntil([&] { return handOvers() > before; }, 10000);
    restart();
    asking.join();
    ASSERT_TRUE(waiting) << "the question never reached the hand-over";
    EXPECT_FALSE(during.has_value());
    hx->put(QStringLiteral("DelayMs"), Variant(int32_t(0)));
    EXPECT_EQ(answer(master, 10, 4, true), (std::vector<uint16_t>{0xFB2E, 0x162F, 0x0055, 0xFFAB}));
}

TEST_F(Busreply, AGoneLoadingProgramIsCreatedAgainAtTheNextStart)
{
    start(Settings{});
    ModbusMaster master(line.pathB(), 1);
    ASSERT_TRUE(master.ok());
    online->put(QStringLiteral("Ullage"), Variant(3.0), {Variant(int32_t(1001))});
    ASSERT_TRUE(answer(master, 10, 4, true).has_value());

    hx.reset();
    kill("org.automation.clshx");

    // Every question hands the results over first: without the loading
    // program none is answered, not even one for tank values alone.
    EXPECT_FALSE(master.read(10, 4, true).has_value());
    EXPECT_FALSE(master.read(100, 1).has_value());

    // A new loading program, and the next start links to it.
    hx = Proxy::create(QStringLiteral("clsHX"), bus.client());
    stage(7, QStringLiteral("120"), 100, 200, 30, 40);
    restart();
    EXPECT_EQ(answer(master, 10, 4, true), (std::vector<uint16_t>{100, 20, 30, 40}));
}

TEST_F(Busreply, ABusyLoadingProgramCostsOneQuestionAndAGoneStoreComesBackAtTheNextStart)
{
    start(Settings{});
    // The master waits a little longer than the server waits on a call.
    ModbusMaster master(line.pathB(), 1, 2300);
    ASSERT_TRUE(master.ok());
    ASSERT_TRUE(answer(master, 10, 4, true).has_value());

    // Busy past the 2 s a question waits: that question goes unanswered,
    // the next one is answered as ever.
    hx->put(QStringLiteral("DelayMs"), Variant(int32_t(2500)));
    EXPECT_FALSE(master.read(10, 4, true).has_value());
    hx->put(QStringLiteral("DelayMs"), Variant(int32_t(0)));
    stage(7, QStringLiteral("120"), 100, 200, 30, 40);
    EXPECT_EQ(answer(master, 10, 4, true), (std::vector<uint16_t>{100, 20, 30, 40}));

    // The results store ends (as when it is restarted): the first start
    // after it links to a new one.
    kill("org.automation.tallybox.resmain");
    restart();
    EXPECT_EQ(answer(master, 10, 4, true), (std::vector<uint16_t>{100, 20, 30, 40}));
}

TEST_F(Busreply, StartsDuringQuestionsWithSmallerStrengthTablesLeaveTheServerWhole)
{
    // The loading program's 100 points: frame f at point f, shear force 10 f.
    std::vector<int> all;
    for (int f = 1; f <= 100; ++f) {
        stage(f, QString::number(f), 10.0 * f, 0, 0, 0);
        all.push_back(f);
    }
    const QByteArray files[] = {strengthRows({1, 2}), strengthRows(all), strengthRows({1, 999}), strengthRows(all)};
    folder.write(QStringLiteral("Sdfile.1"), strengthRows(all));
    start(Settings{});
    const qint64 pid = pidOf("org.automation.busreply.connector");
    ASSERT_GT(pid, 0);

    // A master that asks without pause, and a client that swaps the tank
    // definition file and starts again at random moments, so that starts
    // land inside the server's calls to the results store.
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::thread asking([&] {
        ModbusMaster master(line.pathB(), 1, 500);
        while (!done)
            if (master.read(0, 100, true))
                ++answered;
    });
    std::mt19937 random(19);
    std::uniform_int_distribution<int> pause(0, 120);
    for (int i = 0; i < 24 && harness::processAlive(pid); ++i) {
        harness::waitUntil([] { return false; }, pause(random));
        folder.write(QStringLiteral("Sdfile.1"), files[i % 4]);
        try {
            restart();
        } catch (const runtime::Error& e) {
            ADD_FAILURE() << "restart " << i << ": " << e.description().toStdString();
            break;
        }
    }
    done = true;
    asking.join();
    ASSERT_TRUE(harness::processAlive(pid));
    RecordProperty("answered", answered.load());

    // The last file holds every point: each one's value comes through.
    ModbusMaster master(line.pathB(), 1, 2000);
    const std::optional<std::vector<uint16_t>> got = answer(master, 0, 100, true);
    ASSERT_TRUE(got.has_value());
    for (int f = 1; f <= 100; ++f)
        EXPECT_EQ((*got)[std::size_t(f - 1)], 10 * f) << "frame " << f;
}

TEST_F(Busreply, AQuestionThatBeganBeforeTheTimeOutIsAnswered)
{
    Settings settings;
    settings.timeout = 150;
    settings.trigger = 10;
    start(settings);
    ModbusMaster master(line.pathB(), 1, 500);
    ASSERT_TRUE(master.ok());
    online->put(QStringLiteral("Ullage"), Variant(1.0), {Variant(int32_t(1001))});
    ASSERT_TRUE(answer(master, 100, 1).has_value());

    // The server's wait for the next question begins as its answer goes
    // out. Masters that ask a fixed time after each answer, so that their
    // question arrives just before the wait's first or second time-out and
    // its 25 ms of quiet end after it.
    for (const int afterAnswer : {138, 288}) {
        int answered = 0;
        for (int i = 0; i < 6; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(afterAnswer));
            if (master.read(100, 1) == std::vector<uint16_t>{2})
                ++answered;
        }
        EXPECT_EQ(answered, 6) << afterAnswer << " ms after each answer";
    }
}

TEST_F(Busreply, ARestartAfterSilencesKeepsWhatTheLoadingProgramWrote)
{
    Settings settings;
    settings.timeout = 50;
    settings.trigger = 10;
    start(settings);
    ModbusMaster master(line.pathB(), 1);
    ASSERT_TRUE(master.ok());
    online->put(QStringLiteral("Ullage"), Variant(12.5), {Variant(int32_t(1001))});
    online->put(QStringLiteral("Density"), Variant(1.0), {Variant(int32_t(1001))});
    online->put(QStringLiteral("DraftFore"), Variant(7.5));
    EXPECT_EQ(answer(master, 100, 3), (std::vector<uint16_t>{25, 2, 750}));

    // The master falls silent for more than 51 time-outs: the server starts
    // again, and still serves what the loading program wrote.
    const auto starts = [this] { return log().count(QStringLiteral("Opening for outside communication again...")); };
    ASSERT_TRUE(harness::waitUntil([&] { return starts() >= 2; }, 20000));
    EXPECT_TRUE(log().contains(QStringLiteral("WILL RESTART...")));
    EXPECT_EQ(answer(master, 100, 3), (std::vector<uint16_t>{25, 2, 750}));

    // A client's stop and start applies a new file: the tank values start
    // afresh (the ship value is the loading program's, as ever).
    restart();
    EXPECT_EQ(answer(master, 100, 3), (std::vector<uint16_t>{0, 0, 750}));
}

TEST_F(Busreply, WithoutTriggerIntervalTheLoopStartsAtOnce)
{
    // Six values: no trigger interval and nothing after it.
    folder.write(QStringLiteral("busreply.ini"), QByteArrayLiteral("9600\n1\n8\n1\nN\n1000\n"));
    connector = Proxy::create(QStringLiteral("busreply.Connector"), bus.client());
    online = std::dynamic_pointer_cast<Proxy>(connector->get(QStringLiteral("GetOnlineObj")).toObject());
    online->call(QStringLiteral("StartOnline"));
    online->put(QStringLiteral("Ullage"), Variant(2.0), {Variant(int32_t(1001))});
    ModbusMaster master(line.pathB(), 1);
    ASSERT_TRUE(master.ok());
    EXPECT_EQ(answer(master, 100, 1), (std::vector<uint16_t>{4}));
}

TEST_F(Busreply, APortThatCannotBeOpenedCostsNoProcessorAndRecovers)
{
    // Every silence tries to switch ports; port 2's link points nowhere yet,
    // so every switch fails and the loop waits on port 1 again.
    ASSERT_TRUE(harness::linkPort(folder.path(), 2, folder.path() + QStringLiteral("/gone")));
    Settings settings;
    settings.timeout = 50;
    settings.trigger = 10;
    settings.alternate = 2;
    start(settings);
    const qint64 pid = bus.connection().interface()->servicePid(QStringLiteral("org.automation.busreply.connector")).value();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(harness::waitUntil([&] { return log().contains(QStringLiteral("TIMEOUT #4 was")); }, 10000));
    EXPECT_LT(harness::processorShare(pid, 2000), 0.05);
    EXPECT_TRUE(log().contains(QStringLiteral("TIMEOUT #20 was")));

    // The device comes: questions on port 2 are answered.
    harness::PtyLink& second = otherLine();
    ASSERT_TRUE(harness::linkPort(folder.path(), 2, second.pathA()));
    ModbusMaster master(second.pathB(), 1, 200);
    ASSERT_TRUE(master.ok());
    online->put(QStringLiteral("Ullage"), Variant(2.0), {Variant(int32_t(1001))});
    EXPECT_TRUE(harness::waitUntil([&] { return master.read(100, 1) == std::vector<uint16_t>{4}; }, 20000));
}

// The master's line hangs up and a new one is linked in its place: the next
// period without a question opens the port again, and the master is
// answered on the new line long before a restart, without an error report.
TEST_F(Busreply, AHungUpLineIsOpenedAgainAtTheNextTimeOut)
{
    Settings settings;
    settings.timeout = 300;
    settings.trigger = 10;
    start(settings);
    online->put(QStringLiteral("Ullage"), Variant(3.0), {Variant(int32_t(1001))});
    {
        ModbusMaster master(line.pathB(), 1);
        ASSERT_TRUE(master.ok());
        ASSERT_TRUE(harness::waitUntil([&] { return master.read(100, 1) == std::vector<uint16_t>{6}; }, 10000));
    }

    harness::PtyLink& replacement = otherLine();
    ASSERT_TRUE(harness::linkPort(folder.path(), 1, replacement.pathA()));
    line.hangUpA();
    ModbusMaster master(replacement.pathB(), 1, 200);
    ASSERT_TRUE(master.ok());
    // 51 periods without a question (15 s) would restart the server.
    EXPECT_TRUE(harness::waitUntil([&] { return master.read(100, 1) == std::vector<uint16_t>{6}; }, 10000));
    const QString text = log();
    EXPECT_EQ(text.count(QStringLiteral("Comport # 1 hung up: opened again")), 1);
    EXPECT_FALSE(text.contains(QStringLiteral("WILL RESTART")));
    EXPECT_FALSE(text.contains(QStringLiteral("Error by")));
}

// Port numbers and baud rates that the serial control refuses: each start
// leaves the port closed and clients see which setting; the master on COM1
// gets no answer, and nothing goes on the line, until a start with good
// settings.
TEST_F(Busreply, RefusedPortSettingsKeepTheServerOffTheLineUntilAGoodStart)
{
    const QByteArray good = Settings{}.text(QStringLiteral("busreply test settings"));
    ModbusMaster master(line.pathB(), 1, 200);
    ASSERT_TRUE(master.ok());
    for (const harness::RefusedPort& c : harness::refusedPorts()) {
        SCOPED_TRACE(std::string(c.port) + " at " + c.baud);
        start(harness::withPort(good, c.baud, c.port));
        EXPECT_TRUE(online->get(QStringLiteral("error")).toBool());
        EXPECT_EQ(online->get(QStringLiteral("ErrorDescription")).toString(), c.description);
        EXPECT_FALSE(master.read(100, 1).has_value());
    }
    EXPECT_TRUE(line.sentByA().isEmpty());
    EXPECT_EQ(passes, 0);

    start(good);
    online->put(QStringLiteral("Ullage"), Variant(3.0), {Variant(int32_t(1001))});
    EXPECT_TRUE(harness::waitUntil([&] { return master.read(100, 1) == std::vector<uint16_t>{6}; }, 10000));
}

// A time-out of 0, or a file that ends before it, is a bad setting: the
// slave waits a second for a question, not a millisecond, so a quiet line
// costs one time-out a second and no restart, and a master is answered.
TEST_F(Busreply, AZeroOrMissingTimeOutWaitsASecondAndCausesNoRestarts)
{
    Settings zero;
    zero.timeout = 0;
    const struct {
        const char* what;
        QByteArray settings;
        const char* said;
    } cases[] = {
        {"0", zero.text(QStringLiteral("no time-out")),
         "TimeoutInterval 0 msec is below 1 msec: 1000 msec is used"},
        {"missing", QByteArrayLiteral("9600\n1\n8\n1\nN\n"), "TimeoutInterval is missing from busreply.ini: 1000 msec is used"},
    };
    connector = Proxy::create(QStringLiteral("busreply.Connector"), bus.client());
    online = std::dynamic_pointer_cast<Proxy>(connector->get(QStringLiteral("GetOnlineObj")).toObject());
    ModbusMaster master(line.pathB(), 1);
    ASSERT_TRUE(master.ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        folder.write(QStringLiteral("busreply.ini"), c.settings);
        online->call(QStringLiteral("StopOnline"));
        const qsizetype mark = log().size();
        online->call(QStringLiteral("StartOnline"));
        online->put(QStringLiteral("Ullage"), Variant(4.0), {Variant(int32_t(1001))});
        harness::waitUntil([] { return false; }, 2500);
        const QString since = log().mid(mark);
        EXPECT_EQ(since.count(QString::fromLatin1(c.said)), 1);
        EXPECT_TRUE(since.contains(QStringLiteral("Timeout interval 1000 msec")));
        EXPECT_LE(since.count(QStringLiteral("TIMEOUT #")), 3) << since.toStdString();
        EXPECT_FALSE(since.contains(QStringLiteral("WILL RESTART...")));
        EXPECT_EQ(master.read(100, 1), (std::vector<uint16_t>{8}));
    }
}

// Without a display nobody can close the box that refuses differing slave
// addresses: its text goes to the log, it is answered at once, and busreply
// ends as after the click, so its client's StartOnline comes back at once.
TEST_F(Busreply, DifferingSlaveAddressesWithoutADisplayEndTheServerAtOnce)
{
    folder.write(QStringLiteral("Sdfile.1"), "\"Tank 1\":1:T1:BUSREPLY:3:1:100:1:0:un:0:0:1001:0\r\n"
                                             "\"Tank 2\":1:T2:BUSREPLY:3:2:101:1:0:un:0:0:1002:0\r\n");
    folder.write(QStringLiteral("busreply.ini"), Settings{}.text(QStringLiteral("differing addresses")));
    connector = Proxy::create(QStringLiteral("busreply.Connector"), bus.client());
    online = std::dynamic_pointer_cast<Proxy>(connector->get(QStringLiteral("GetOnlineObj")).toObject());
    online->setTimeout(30000);
    QElapsedTimer clock;
    clock.start();
    int32_t error = 0;
    try {
        online->call(QStringLiteral("StartOnline"));
    } catch (const runtime::Error& e) {
        error = e.number();
    }
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(error, 462) << "the server ended inside the call";
    EXPECT_TRUE(harness::waitUntil(
        [&] { return !bus.connection().interface()->isServiceRegistered(QStringLiteral("org.automation.busreply.connector")).value(); },
        5000));
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("Differing MODBUS Slave Address. Row 2 in sdfile.1 : Tank 2")));
    EXPECT_TRUE(text.contains(QStringLiteral("Message box \"busreply\", answered OK (no display): "
                                             "Differing MODBUS Slave Addresses found, see logfile. Terminating!")))
        << text.toStdString();
}

// A line that never falls quiet (noise at a wrong baud rate, a device that
// streams) holds no question: each wait ends at the time-out, which counts
// toward the port switch as a silence does.
TEST_F(Busreply, ANoisyLineTimesOutAndSwitchesPorts)
{
    const Settings settings = switchingToASecondLine(100);
    line.setBaud(9600);
    // Noise a little faster than the line carries it (1200 bytes a second
    // at 960), from before the start on, so that no wait is ever quiet.
    Stream noise(line.pathB(), QByteArray(48, char(0x55)), 40);
    ASSERT_TRUE(noise.ok());
    start(settings);
    const bool switched = harness::waitUntil([&] { return log().contains(QStringLiteral("Using Comport 2")); }, 10000);
    noise.stop();
    EXPECT_TRUE(switched);
    EXPECT_TRUE(log().contains(QStringLiteral("TIMEOUT #3 was triggered, by: CommunicationIn")));
}

// A stream faster than the receive limit fills per time-out (about 100 000
// bytes a second here, 8192 bytes a wait) never falls quiet either: each
// wait that the limit ends is dropped and counted as a time-out, so clients
// see the line's state and the count reaches the restart; once the stream
// ends, the master is answered again.
TEST_F(Busreply, AFloodCountsAsTimeOutsAndEndsInTheRestart)
{
    Settings settings;
    settings.trigger = 10;
    Stream flood(line.pathB(), QByteArray(1000, char(0x55)), 10);
    ASSERT_TRUE(flood.ok());
    start(settings);
    const bool seen = harness::waitUntil(
        [&] {
            return online->get(QStringLiteral("error")).toBool()
                && online->get(QStringLiteral("ErrorDescription")).toString() == QStringLiteral("TimeOut on the Com Port 1");
        },
        10000);
    const bool restarted = harness::waitUntil(
        [&] { return log().contains(QStringLiteral("MAXIMUM NUMBER OF TIMEOUTS EXCEEDED (Value set to 51)")); }, 30000);
    flood.stop();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(restarted);
    EXPECT_FALSE(log().contains(QStringLiteral("Program error")));

    online->put(QStringLiteral("Ullage"), Variant(3.0), {Variant(int32_t(1001))});
    ModbusMaster master(line.pathB(), 1, 200);
    ASSERT_TRUE(master.ok());
    EXPECT_EQ(answer(master, 100, 1), (std::vector<uint16_t>{6}));
}
