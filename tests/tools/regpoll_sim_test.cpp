// The Modbus slave simulator, driven by libmodbus as a real RTU master (and
// by raw bytes where the exact answer matters): it must be a correct peer,
// and its fault switches must break answers the way a master notices.
#include "tests/harness/pty.h"
#include "tests/tools/sim_process.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <modbus.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using std::chrono::milliseconds;
using simtest::Config;
using simtest::Simulator;

// Outcome of one libmodbus exchange. rc keeps -1 (failure) until a call sets it; on success it is
// the number of registers moved. error is the errno taken right after a failure and 0 otherwise.
// values receives the registers read.
struct Result {
    int rc = -1;
    int error = 0;
    std::vector<std::uint16_t> values;
};

// A libmodbus RTU master on the simulator's line.
class Master {
public:
    // Opens an RTU context at 9600 baud, no parity, 8 data bits and 1 stop bit on the simulator's
    // device. connected() is true only when both creating and connecting the context succeeded.
    // The default time-outs of 1000 ms and 500 ms are set only in that case.
    explicit Master(const QString& path)
        : ctx_(modbus_new_rtu(path.toLocal8Bit().constData(), 9600, 'N', 8, 1))
    {
        connected_ = ctx_ && modbus_connect(ctx_) == 0;
        if (connected_)
            setTimeouts(1000, 500);
    }

    // A context whose connect failed is freed but never closed, so each call matches what the
    // constructor managed to do.
    ~Master()
    {
        if (connected_)
            modbus_close(ctx_);
        if (ctx_)
            modbus_free(ctx_);
    }

    bool connected() const { return connected_; }
    // The raw context is exposed for tests that call libmodbus directly: single-register writes,
    // coil reads and writing bytes to the socket.
    modbus_t* ctx() const { return ctx_; }

    // Response time-out: until the first byte; byte time-out: between bytes.
    void setTimeouts(int responseMs, int byteMs)
    {
        // libmodbus takes seconds and microseconds separately. For example, 1500 ms becomes 1 s
        // and 500 * 1000 = 500000 µs.
        modbus_set_response_timeout(ctx_, responseMs / 1000, static_cast<std::uint32_t>(responseMs % 1000) * 1000);
        modbus_set_byte_timeout(ctx_, byteMs / 1000, static_cast<std::uint32_t>(byteMs % 1000) * 1000);
    }

    // values is sized to count before the call because libmodbus fills the buffer in place. The
    // slave address is set on every call because one context talks to several simulated slaves.
    // Only MODBUS_FC_READ_INPUT_REGISTERS reads input registers; any other function value reads
    // holding registers.
    Result read(int slave, int start, int count, int function = MODBUS_FC_READ_HOLDING_REGISTERS)
    {
        Result r;
        r.values.resize(static_cast<std::size_t>(count));
        modbus_set_slave(ctx_, slave);
        r.rc = function == MODBUS_FC_READ_INPUT_REGISTERS
                   ? modbus_read_input_registers(ctx_, start, count, r.values.data())
                   : modbus_read_registers(ctx_, start, count, r.values.data());
        // errno is captured at once, before later calls can change it. It holds libmodbus codes
        // such as EMBBADCRC as well as system codes such as ETIMEDOUT.
        r.error = r.rc < 0 ? errno : 0;
        return r;
    }

    Result write(int slave, int start, const std::vector<std::uint16_t>& values)
    {
        Result r;
        modbus_set_slave(ctx_, slave);
        r.rc = modbus_write_registers(ctx_, start, static_cast<int>(values.size()), values.data());
        r.error = r.rc < 0 ? errno : 0;
        return r;
    }

    // After a failed exchange: let late bytes arrive, then drop them.
    void settle()
    {
        // The 150 ms wait lets bytes of a spoiled, split or late answer that are still on the line
        // arrive. The flush then drops them, so they cannot be read as the start of the next
        // answer.
        std::this_thread::sleep_for(milliseconds(150));
        modbus_flush(ctx_);
    }

private:
    modbus_t* ctx_;
    bool connected_ = false;
};

// Slave 1 holds registers 100 and 101, and -2 is served as its 16-bit form 0xFFFE. Slave 2 holds
// register 100, with a comment after the value. Slave 3 is declared but has no registers. No other
// slave is simulated.
const char fixedConfig[] =
    "# two tanks' worth of fixed registers\n"
    "slave 1\n"
    "reg 1 100 1234\n"
    "reg 1 101 -2\n"
    "slave 2\n"
    "reg 2 100 77   # trailing comment\n"
    "slave 3\n";

TEST(RegpollSim, AnswersReadsOfEverySimulatedSlave)
{
    Config config(fixedConfig);
    Simulator sim({QStringLiteral("--config"), config.path()});
    ASSERT_FALSE(sim.path().isEmpty());
    Master master(sim.path());
    ASSERT_TRUE(master.connected());

    // Three registers from 100 cover 100, 101 and the unconfigured 102, which reads 0.
    Result one = master.read(1, 100, 3);
    ASSERT_EQ(one.rc, 3) << modbus_strerror(one.error);
    EXPECT_EQ(one.values, (std::vector<std::uint16_t>{1234, 0xFFFE, 0}));

    // Input registers come from the same table.
    Result two = master.read(2, 99, 2, MODBUS_FC_READ_INPUT_REGISTERS);
    // Register 99 of slave 2 is not configured, so it reads 0 ahead of the 77 at 100.
    ASSERT_EQ(two.rc, 2) << modbus_strerror(two.error);
    EXPECT_EQ(two.values, (std::vector<std::uint16_t>{0, 77}));

    // A slave without registers answers zeros; the largest block is served.
    Result three = master.read(3, 0, 125);
    ASSERT_EQ(three.rc, 125) << modbus_strerror(three.error);
    EXPECT_EQ(three.values, std::vector<std::uint16_t>(125, 0));

    // A slave that is not simulated stays silent, and the line goes on.
    master.setTimeouts(200, 100);
    EXPECT_EQ(master.read(4, 100, 1).error, ETIMEDOUT);
    master.setTimeouts(1000, 500);
    EXPECT_EQ(master.read(1, 100, 1).rc, 1);
}

// With no configuration the simulator still serves slaves 1 and 2, each with 11 registers from
// 100. Register 100 of slave 1 must change within 300 ms.
TEST(RegpollSim, DefaultSlavesHaveMovingTankRegisters)
{
    Simulator sim({});
    Master master(sim.path());
    ASSERT_TRUE(master.connected());

    for (int slave : {1, 2}) {
        Result r = master.read(slave, 100, 11);
        ASSERT_EQ(r.rc, 11) << "slave " << slave << ": " << modbus_strerror(r.error);
    }
    const Result before = master.read(1, 100, 1);
    std::this_thread::sleep_for(milliseconds(300));
    const Result after = master.read(1, 100, 1);
    ASSERT_EQ(before.rc, 1);
    ASSERT_EQ(after.rc, 1);
    EXPECT_NE(before.values, after.values);
}

TEST(RegpollSim, RampsMoveAndStayWithinTheirBounds)
{
    // Fields after the register are start value, step, and optionally min and max. For example,
    // register 11 starts at 10 with step 1000 and is held to 0..20.
    Config config("reg 1 10 1000 100\n"   // rising, unbounded
                  "reg 1 11 10 1000 0 20\n" // fast, bouncing between 0 and 20
                  "reg 1 12 -5 -40 -20 0\n" // signed, falling, bounded
                  "reg 1 13 500 0\n");      // a step of 0 stays put
    Simulator sim({QStringLiteral("--config"), config.path()});
    Master master(sim.path());
    ASSERT_TRUE(master.connected());

    // Ten reads about 30 ms apart give each ramp time to move between samples.
    std::vector<Result> samples;
    for (int i = 0; i < 10; ++i) {
        samples.push_back(master.read(1, 10, 4));
        ASSERT_EQ(samples.back().rc, 4) << modbus_strerror(samples.back().error);
        std::this_thread::sleep_for(milliseconds(30));
    }
    std::set<std::uint16_t> bouncing;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto& v = samples[i].values;
        if (i > 0) {
            // The rising register may stay equal between two reads, but it must never fall.
            EXPECT_GE(v[0], samples[i - 1].values[0]);
        }
        EXPECT_LE(v[1], 20);
        bouncing.insert(v[1]);
        // Register 12 is signed. Reading it as int16 turns, for example, 0xFFEC into -20, so its
        // bounds are checked in signed terms.
        const auto temperature = static_cast<std::int16_t>(v[2]);
        EXPECT_GE(temperature, -20);
        EXPECT_LE(temperature, 0);
        EXPECT_EQ(v[3], 500);
    }
    EXPECT_GT(samples.back().values[0], samples.front().values[0]);
    // Two or more distinct values show that the bouncing register moves rather than sticking at
    // one bound.
    EXPECT_GE(bouncing.size(), 2u);
}

TEST(RegpollSim, WritesAreStoredAndPrinted)
{
    Config config(fixedConfig);
    Simulator sim({QStringLiteral("--config"), config.path()});
    Master master(sim.path());
    ASSERT_TRUE(master.connected());

    // The simulator prints one line per written register in address order and shows values as
    // signed 16-bit numbers, so 0xFFFF appears as -1.
    const Result w = master.write(2, 200, {1, 0xFFFF, 300});
    ASSERT_EQ(w.rc, 3) << modbus_strerror(w.error);
    EXPECT_EQ(sim.line(), "write 2 200 1");
    EXPECT_EQ(sim.line(), "write 2 201 -1");
    EXPECT_EQ(sim.line(), "write 2 202 300");
    EXPECT_EQ(sim.command("get 2 201"), "value 2 201 -1");
    const Result back = master.read(2, 200, 3);
    ASSERT_EQ(back.rc, 3);
    EXPECT_EQ(back.values, (std::vector<std::uint16_t>{1, 0xFFFF, 300}));

    // The control channel writes too, signed or unsigned.
    EXPECT_EQ(sim.command("set 1 100 4321"), "ok");
    EXPECT_EQ(sim.command("set 1 101 65535"), "ok");
    const Result set = master.read(1, 100, 2);
    ASSERT_EQ(set.rc, 2);
    EXPECT_EQ(set.values, (std::vector<std::uint16_t>{4321, 0xFFFF}));

    // Refusals start with "error". They either name the missing slave or repeat the refused line.
    // 70000 is refused because it does not fit in 16 bits.
    EXPECT_EQ(sim.command("get 9 1"), "error no slave 9");
    EXPECT_EQ(sim.command("set 1 100 70000"), "error set 1 100 70000");
    EXPECT_EQ(sim.command("frobnicate 1"), "error frobnicate 1");
}

TEST(RegpollSim, WritingARampingRegisterRestartsItFromTheWrittenValue)
{
    // The register ramps by 0.001 between 0 and 30000. Reading 20000 right after the write shows
    // the written value replaced the ramp's value.
    Config config("reg 1 100 100 0.001 0 30000\n");
    Simulator sim({QStringLiteral("--config"), config.path()});
    Master master(sim.path());
    ASSERT_TRUE(master.connected());

    ASSERT_EQ(master.write(1, 100, {20000}).rc, 1);
    EXPECT_EQ(sim.line(), "write 1 100 20000");
    EXPECT_EQ(sim.command("get 1 100"), "value 1 100 20000");
}

TEST(RegpollSim, SilentSlaveNeitherAnswersNorTakesWrites)
{
    Config config(fixedConfig);
    Simulator sim({QStringLiteral("--config"), config.path()});
    Master master(sim.path());
    ASSERT_TRUE(master.connected());
    master.setTimeouts(200, 100);

    ASSERT_EQ(sim.command("silent 2 on"), "ok");
    EXPECT_EQ(master.read(2, 100, 1).error, ETIMEDOUT);
    // The silent slave ignores the write as well: register 300 still reads 0 over the control
    // channel.
    EXPECT_EQ(master.write(2, 300, {5}).error, ETIMEDOUT);
    EXPECT_EQ(sim.command("get 2 300"), "value 2 300 0");
    // Silence applies per slave, so slave 1 keeps answering while slave 2 is silent.
    EXPECT_EQ(master.read(1, 100, 1).rc, 1);

    ASSERT_EQ(sim.command("silent 2 off"), "ok");
    const Result again = master.read(2, 100, 1);
    ASSERT_EQ(again.rc, 1) << modbus_strerror(again.error);
    EXPECT_EQ(again.values[0], 77);
}

TEST(RegpollSim, FaultyAnswersAreRejectedByTheMaster)
{
    // Each fault is paired with the errno libmodbus sets when it rejects the spoiled answer.
    struct Case {
        const char* fault;
        int error;
    };
    const Case cases[] = {
        {"badcrc", EMBBADCRC},
        {"header", EMBBADSLAVE},
    };
    Config config(fixedConfig);
    Simulator sim({QStringLiteral("--config"), config.path()});
    Master master(sim.path());
    ASSERT_TRUE(master.connected());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(sim.command(std::string(c.fault) + " 1 on"), "ok");
        const Result read = master.read(1, 100, 2);
        EXPECT_EQ(read.rc, -1);
        EXPECT_EQ(read.error, c.error) << modbus_strerror(read.error);
        // Settling between exchanges keeps leftovers of a spoiled answer from spoiling the next
        // one.
        master.settle();
        // A write is taken even when its answer is spoiled.
        EXPECT_EQ(master.write(1, 500, {9}).error, c.error);
        // The write is stored and printed even though the master rejected its answer.
        EXPECT_EQ(sim.line(), "write 1 500 9");
        master.settle();

        ASSERT_EQ(sim.command(std::string(c.fault) + " 1 off"), "ok");
        // Once the fault is switched off, the same read succeeds again.
        EXPECT_EQ(master.read(1, 100, 2).rc, 2);
    }
}

TEST(RegpollSim, SplitAnswersAreReadWhole)
{
    Config config(fixedConfig);
    // With --split for slave 1, its answers come in pieces. libmodbus still joins them within its
    // 500 ms byte time-out.
    Simulator sim({QStringLiteral("--config"), config.path(), QStringLiteral("--split"), QStringLiteral("1")});
    Master master(sim.path());
    ASSERT_TRUE(master.connected());

    Result split = master.read(1, 100, 2);
    ASSERT_EQ(split.rc, 2) << modbus_strerror(split.error);
    EXPECT_EQ(split.values, (std::vector<std::uint16_t>{1234, 0xFFFE}));

    // The long pause is longer than a master's gap between bytes, so a
    // master that waits less sees half an answer ...
    ASSERT_EQ(sim.command("split 1 off"), "ok");
    ASSERT_EQ(sim.command("split-long 1 on"), "ok");
    // A 30 ms byte time-out is shorter than the long pause, so the master gives up in the middle
    // of the answer.
    master.setTimeouts(1000, 30);
    EXPECT_EQ(master.read(1, 100, 2).error, ETIMEDOUT);
    master.settle();
    // ... and one that waits longer gets it all.
    master.setTimeouts(1000, 500);
    const Result whole = master.read(1, 100, 2);
    ASSERT_EQ(whole.rc, 2) << modbus_strerror(whole.error);
    EXPECT_EQ(whole.values, (std::vector<std::uint16_t>{1234, 0xFFFE}));
}

TEST(RegpollSim, DelayedAnswerComesLate)
{
    Config config(fixedConfig);
    // --delay 1:300 holds slave 1's answers back by 300 ms.
    Simulator sim({QStringLiteral("--config"), config.path(), QStringLiteral("--delay"), QStringLiteral("1:300")});
    Master master(sim.path());
    ASSERT_TRUE(master.connected());

    master.setTimeouts(100, 100);
    // The 100 ms response time-out expires first. The late answer still arrives about 300 ms after
    // the question, so the test waits for it and then flushes it.
    EXPECT_EQ(master.read(1, 100, 1).error, ETIMEDOUT);
    std::this_thread::sleep_for(milliseconds(300));
    master.settle();

    // A 3000 ms response time-out outlasts the delay. The elapsed time shows that the answer did
    // wait at least 300 ms.
    master.setTimeouts(3000, 500);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(master.read(1, 100, 1).rc, 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(300));

    ASSERT_EQ(sim.command("delay 1 0"), "ok");
    // With the delay set to 0, a 200 ms time-out is enough again.
    master.setTimeouts(200, 100);
    EXPECT_EQ(master.read(1, 100, 1).rc, 1);
}

TEST(RegpollSim, UnsupportedFunctionsGetAnIllegalFunctionException)
{
    Config config(fixedConfig);
    Simulator sim({QStringLiteral("--config"), config.path()});
    Master master(sim.path());
    ASSERT_TRUE(master.connected());
    // The slave is set once by hand because these calls bypass Master::read and Master::write.
    modbus_set_slave(master.ctx(), 1);

    EXPECT_EQ(modbus_write_register(master.ctx(), 100, 5), -1);
    // errno is checked right after each call, before anything else can change it.
    EXPECT_EQ(errno, EMBXILFUN);
    std::uint8_t bits[8];
    EXPECT_EQ(modbus_read_bits(master.ctx(), 0, 8, bits), -1);
    EXPECT_EQ(errno, EMBXILFUN);
    // The refused single-register write left register 100 at its configured 1234.
    EXPECT_EQ(sim.command("get 1 100"), "value 1 100 1234");
}

TEST(RegpollSim, FindsTheNextQuestionAfterGarbage)
{
    struct Case {
        const char* name;
        QByteArray garbage;
    };
    const Case cases[] = {
        {"start of a read", QByteArray::fromHex("010300")},
        {"read with a wrong check", QByteArray::fromHex("0103006400010000")},
        {"start of a long write", QByteArray::fromHex("011000000001f0")},
        {"unknown function", QByteArray::fromHex("ff4155")},
        {"single byte", QByteArray::fromHex("00")},
    };
    Config config(fixedConfig);
    Simulator sim({QStringLiteral("--config"), config.path()});
    Master master(sim.path());
    ASSERT_TRUE(master.connected());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The garbage goes straight ahead of the master's question.
        ASSERT_EQ(::write(modbus_get_socket(master.ctx()), c.garbage.constData(), static_cast<size_t>(c.garbage.size())),
                  c.garbage.size());
        const Result r = master.read(1, 100, 1);
        ASSERT_EQ(r.rc, 1) << modbus_strerror(r.error);
        EXPECT_EQ(r.values[0], 1234);
    }
}

TEST(RegpollSim, ServesAGivenDeviceWithExactFrames)
{
    harness::PtyPair pair;
    Config config(fixedConfig);
    // With --device the simulator serves the given pseudo-terminal instead of its own, so the path
    // it reports is that device.
    Simulator sim({QStringLiteral("--config"), config.path(), QStringLiteral("--device"), pair.slavePath()});
    ASSERT_EQ(sim.path(), pair.slavePath());

    struct Case {
        const char* name;
        const char* question;
        const char* answer;
    };
    const Case cases[] = {
        {"write one register", "0110006400010200 18ae7e", "011000640001 4016"},
        {"read it back", "010300640001c5d5", "0103020018 b84e"},
        {"single-register write is not served", "01060064000109d5", "018601 83a0"},
        {"two questions in one burst", "010300640001c5d5 010300640001c5d5", "0103020018b84e 0103020018b84e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pair.write(QByteArray::fromHex(c.question)));
        // Both sides are compared as hex text, so a mismatch prints readably.
        EXPECT_EQ(pair.readFor(300).toHex(), QByteArray::fromHex(c.answer).toHex());
    }
    // Only the first case's multiple-register write is printed. The single-register write is
    // refused, so it adds no line.
    EXPECT_EQ(sim.line(), "write 1 100 24");
}

TEST(RegpollSim, LinkLeadsToTheLineUntilQuit)
{
    Config config(fixedConfig);
    const QString link = config.folder() + QStringLiteral("/ports/COM1");
    // --link makes the simulator place a symbolic link at this path that points to its device.
    Simulator sim({QStringLiteral("--config"), config.path(), QStringLiteral("--link"), link});
    ASSERT_FALSE(sim.path().isEmpty());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), sim.path());
    {
        // The first master is scoped so that it closes its end before the second one opens.
        Master master(link);
        ASSERT_TRUE(master.connected());
        EXPECT_EQ(master.read(2, 100, 1).rc, 1);
    }
    // A master that closes its end does not hang the line up.
    Master again(link);
    ASSERT_TRUE(again.connected());
    EXPECT_EQ(again.read(2, 100, 1).rc, 1);

    sim.send("quit");
    ASSERT_TRUE(sim.finishes(3000));
    EXPECT_EQ(sim.exitCode(), 0);
    // exists() follows the link, so a dangling link would report false. isSymLink() is checked
    // too, to prove the link itself is gone.
    EXPECT_FALSE(QFileInfo::exists(link) || QFileInfo(link).isSymLink());
}

TEST(RegpollSim, EndsWhenItsControlPipeCloses)
{
    // So a crashed test leaves no simulator behind holding a line.
    Simulator sim({});
    ASSERT_FALSE(sim.path().isEmpty());
    // Closing standard input ends the simulator with exit code 0, without a quit command.
    sim.closeControl();
    ASSERT_TRUE(sim.finishes(3000));
    EXPECT_EQ(sim.exitCode(), 0);
}

TEST(RegpollSim, RefusesAWrongConfiguration)
{
    // Each text must leave the simulator with no device line and exit code 2. 248 lies outside the
    // Modbus slave addresses 1 to 247, and "tank" is not a keyword.
    const char* wrong[] = {
        "reg 1 100\n",          // no value
        "slave 248\n",          // no such address
        "reg 1 65536 1\n",      // no such register
        "reg 1 100 70000\n",    // value beyond 16 bits
        "reg 1 100 5 1 20 10\n", // min above max
        "reg 1 100 5 fast\n",   // step not a number
        "tank 1\n",
    };
    for (const char* text : wrong) {
        SCOPED_TRACE(text);
        Config config(text);
        Simulator sim({QStringLiteral("--config"), config.path()});
        EXPECT_TRUE(sim.path().isEmpty());
        ASSERT_TRUE(sim.finishes(3000));
        EXPECT_EQ(sim.exitCode(), 2);
    }
}

} // namespace
