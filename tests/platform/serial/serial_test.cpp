// The serial-port control over pseudo-terminals: bytes, buffers, the error
// numbers of the original control and a far end that hangs up.
#include "platform/runtime/appinfo.h"
#include "platform/runtime/error.h"
#include "platform/serial/serialport.h"
#include "tests/harness/pty.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include "tests/harness/errors.h"

using harness::errorOf;

using serial::SerialPort;
using namespace std::chrono_literals;

namespace {

constexpr int16_t Com = 4;

QByteArray allByteValues()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

// Polls InBufferCount as a server does until `count` bytes are there.
int32_t waitForCount(SerialPort& port, int32_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int32_t have = port.inBufferCount();
    while (have < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        have = port.inBufferCount();
    }
    return have;
}

double cpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        runtime::setProgramFolderOverride(folder.path());
    }
    void TearDown() override { runtime::setProgramFolderOverride({}); }

    // Opens the control on the slave end. The line is first put back into the
    // cooked, echoing state of a new terminal, so the control has to make it raw.
    void open(SerialPort& port, const harness::PtyPair& pty, int16_t number = Com)
    {
        termios t = lineOf(pty);
        t.c_iflag |= ICRNL | IXON | IXOFF | ISTRIP;
        t.c_oflag |= OPOST | ONLCR;
        t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
        t.c_cflag |= CRTSCTS;
        ASSERT_TRUE(setLine(pty, t));
        ASSERT_TRUE(harness::linkPort(folder.path(), number, pty.slavePath()));
        port.setCommPort(number);
        port.setPortOpen(true);
    }

    // The line settings as the driver holds them, read through the slave device.
    static termios lineOf(const harness::PtyPair& pty)
    {
        termios t{};
        const int fd = ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::tcgetattr(fd, &t), 0);
        ::close(fd);
        return t;
    }

    static bool setLine(const harness::PtyPair& pty, const termios& t)
    {
        const int fd = ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const bool done = fd >= 0 && ::tcsetattr(fd, TCSANOW, &t) == 0;
        if (fd >= 0)
            ::close(fd);
        return done;
    }

    QTemporaryDir folder;
};

TEST_F(SerialPortTest, DevicePathPrefersTheProgramFolderLink)
{
    EXPECT_EQ(SerialPort::devicePath(5), QStringLiteral("/dev/ttyS4"));
    EXPECT_EQ(SerialPort::devicePath(1), QStringLiteral("/dev/ttyS0"));

    ASSERT_TRUE(harness::linkPort(folder.path(), 5, QStringLiteral("/dev/null")));
    EXPECT_EQ(SerialPort::devicePath(5), folder.path() + QStringLiteral("/ports/COM5"));
    EXPECT_EQ(SerialPort::devicePath(6), QStringLiteral("/dev/ttyS5"));

    // A link whose device is gone still stands for the port; it must not fall
    // back to a hardware line of the same number.
    ASSERT_TRUE(harness::linkPort(folder.path(), 7, folder.path() + QStringLiteral("/gone")));
    EXPECT_EQ(SerialPort::devicePath(7), folder.path() + QStringLiteral("/ports/COM7"));
}

TEST_F(SerialPortTest, AllByteValuesPassBothWaysUnchanged)
{
    harness::PtyPair pty;
    SerialPort port;
    open(port, pty);
    const QByteArray bytes = allByteValues();

    port.output(bytes);
    EXPECT_EQ(pty.readFor(200), bytes);

    ASSERT_TRUE(pty.write(bytes));
    EXPECT_EQ(waitForCount(port, 256), 256);
    EXPECT_EQ(port.input(), bytes);
    EXPECT_EQ(port.inBufferCount(), 0);
}

TEST_F(SerialPortTest, OpenLineIsRawWithoutFlowControl)
{
    harness::PtyPair pty;
    SerialPort port;
    port.setSettings(QStringLiteral("19200,N,8,1"));
    open(port, pty);

    const termios t = lineOf(pty);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & (CRTSCTS | PARENB | CSTOPB), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B19200));
}

TEST_F(SerialPortTest, SettingsAreCheckedAndAppliedToAnOpenLine)
{
    // A pseudo-terminal always keeps 8 data bits without parity checking
    // (it clears PARENB), so the data bits and PARENB cannot be seen here;
    // speed, stop bits and the kind of parity can.
    struct Case {
        const char* text;
        speed_t speed;
        tcflag_t parityKind;
        bool twoStop;
    };
    const Case good[] = {
        {"9600,N,8,1", B9600, 0, false},
        {"19200,e,7,2", B19200, 0, true},
        {"115200,O,8,1", B115200, PARODD, false},
        {"1200,m,5,1.5", B1200, PARODD | CMSPAR, true},
        {"4800,S,6,1", B4800, CMSPAR, false},
    };
    harness::PtyPair pty;
    SerialPort port;
    open(port, pty);
    for (const Case& c : good) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(errorOf([&] { port.setSettings(QString::fromLatin1(c.text)); }), 0);
        EXPECT_EQ(port.settings(), QString::fromLatin1(c.text));
        const termios t = lineOf(pty);
        EXPECT_EQ(::cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.parityKind);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStop);
    }

    // A refused text names itself and what is wrong with it, and leaves
    // the control without settings: the open line runs on as it was, but
    // the port cannot be opened again until good settings are set, so it
    // never runs at a speed nobody chose.
    const struct {
        const char* text;
        const char* fault;
    } bad[] = {
        {"", "four items expected"},       {"9600", "four items expected"},
        {"9600,N,8", "four items expected"}, {"9600,N,8,1,1", "four items expected"},
        {"abc,N,8,1", "baud rate \"abc\""},  {"fast,N,8,1", "baud rate \"fast\""},
        {"-9600,N,8,1", "baud rate \"-9600\""}, {"0,N,8,1", "baud rate \"0\""},
        {"12345,N,8,1", "baud rate \"12345\""}, {"9600,X,8,1", "parity \"X\""},
        {"9600,,8,1", "parity \"\""},        {"9600,N,4,1", "data bits \"4\""},
        {"9600,N,9,1", "data bits \"9\""},   {"9600,N,8,3", "stop bits \"3\""},
        {"9600,N,8,0", "stop bits \"0\""},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        port.setSettings(QStringLiteral("9600,N,8,1"));
        try {
            port.setSettings(QString::fromLatin1(c.text));
            ADD_FAILURE() << "taken";
        } catch (const runtime::Error& e) {
            EXPECT_EQ(e.number(), runtime::err::InvalidPropertyValue);
            const QString head = QStringLiteral("Invalid Settings \"%1\": ").arg(QLatin1String(c.text));
            EXPECT_TRUE(e.description().startsWith(head + QLatin1String(c.fault))) << e.description().toStdString();
        }
        EXPECT_EQ(port.settings(), QString());
        const termios kept = lineOf(pty);
        EXPECT_EQ(::cfgetospeed(&kept), speed_t(B9600));
        port.output("ok");
        EXPECT_EQ(pty.readFor(100), QByteArray("ok"));
    }
    port.setPortOpen(false);
    EXPECT_EQ(errorOf([&] { port.setPortOpen(true); }), runtime::err::InvalidPropertyValue);
    EXPECT_FALSE(port.portOpen());
    port.setSettings(QStringLiteral("19200,N,8,1"));
    port.setPortOpen(true);
    const termios changed = lineOf(pty);
    EXPECT_EQ(::cfgetospeed(&changed), speed_t(B19200));

    // A good text that the open device refuses (its line hung up) leaves
    // the control without settings as well.
    pty.closeMaster();
    try {
        port.setSettings(QStringLiteral("9600,N,8,1"));
        ADD_FAILURE() << "taken by a line that hung up";
    } catch (const runtime::Error& e) {
        EXPECT_EQ(e.description(), QStringLiteral("Invalid Settings \"9600,N,8,1\": the device refuses them"));
    }
    EXPECT_EQ(port.settings(), QString());
}

// A refused port number is never replaced by the one the control held
// before (nor by port 1): the control holds none, and nothing opens.
TEST_F(SerialPortTest, PortNumberErrors)
{
    // COM1 is a working line, so a fall-back to it would show.
    harness::PtyPair com1;
    ASSERT_TRUE(harness::linkPort(folder.path(), 1, com1.slavePath()));
    SerialPort port;
    EXPECT_EQ(port.commPort(), SerialPort::NoPort);
    EXPECT_EQ(errorOf([&] { port.setPortOpen(true); }), runtime::err::PortInvalid);
    for (int16_t number : {int16_t(0), int16_t(-1), int16_t(256), int16_t(1000), int16_t(-32768)}) {
        SCOPED_TRACE(number);
        port.setCommPort(1);
        EXPECT_EQ(errorOf([&] { port.setCommPort(number); }), runtime::err::PortInvalid);
        EXPECT_EQ(port.commPort(), SerialPort::NoPort);
        EXPECT_EQ(errorOf([&] { port.setPortOpen(true); }), runtime::err::PortInvalid);
        EXPECT_FALSE(port.portOpen());
    }
    for (int16_t number : {int16_t(1), int16_t(255)}) {
        port.setCommPort(number);
        EXPECT_EQ(port.commPort(), number);
    }

    // Devices that cannot serve as a line: the error names the port's path
    // and why.
    ASSERT_TRUE(harness::linkPort(folder.path(), 8, folder.path() + QStringLiteral("/gone")));
    QFile plain(folder.path() + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_TRUE(harness::linkPort(folder.path(), 9, plain.fileName()));
    const struct {
        int16_t number;
        const char* why;
    } devices[] = {{8, "No such file or directory"}, {9, "it is no serial line"}};
    for (const auto& d : devices) {
        SCOPED_TRACE(d.number);
        port.setCommPort(d.number);
        try {
            port.setPortOpen(true);
            ADD_FAILURE() << "opened";
        } catch (const runtime::Error& e) {
            EXPECT_EQ(e.number(), runtime::err::PortInvalid);
            EXPECT_EQ(e.description(), QStringLiteral("The port %1/ports/COM%2 cannot be opened: %3")
                                           .arg(folder.path())
                                           .arg(d.number)
                                           .arg(QLatin1String(d.why)));
        }
        EXPECT_FALSE(port.portOpen());
    }
    EXPECT_TRUE(com1.readFor(50).isEmpty());
}

TEST_F(SerialPortTest, BusyPortCannotBeOpenedBySecondControl)
{
    harness::PtyPair pty;
    SerialPort first;
    SerialPort second;
    open(first, pty);
    second.setCommPort(Com);
    try {
        second.setPortOpen(true);
        ADD_FAILURE() << "opened twice";
    } catch (const runtime::Error& e) {
        EXPECT_EQ(e.number(), runtime::err::PortInvalid);
        EXPECT_TRUE(e.description().endsWith(QStringLiteral("/ports/COM4 cannot be opened: another program uses it")))
            << e.description().toStdString();
    }
    EXPECT_FALSE(second.portOpen());

    // The first control keeps its line; once it lets go, the second gets it.
    first.output("a");
    EXPECT_EQ(pty.readFor(100), QByteArray("a"));
    first.setPortOpen(false);
    second.setPortOpen(true);
    EXPECT_TRUE(second.portOpen());
}

TEST_F(SerialPortTest, OpenStateErrors)
{
    harness::PtyPair pty;
    SerialPort port;

    // Closed: never opened, then once more after a close.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(errorOf([&] { port.setPortOpen(false); }), runtime::err::PortNotOpen);
        EXPECT_EQ(errorOf([&] { port.inBufferCount(); }), runtime::err::PortMustBeOpen);
        EXPECT_EQ(errorOf([&] { port.setInBufferCount(0); }), runtime::err::PortMustBeOpen);
        EXPECT_EQ(errorOf([&] { port.input(); }), runtime::err::PortMustBeOpen);
        EXPECT_EQ(errorOf([&] { port.output("x"); }), runtime::err::PortMustBeOpen);
        if (round == 0) {
            open(port, pty);
            port.setPortOpen(false);
        }
    }

    open(port, pty);
    EXPECT_EQ(errorOf([&] { port.setPortOpen(true); }), runtime::err::PortAlreadyOpen);
    EXPECT_EQ(errorOf([&] { port.setCommPort(Com + 1); }), runtime::err::PortAlreadyOpen);
    EXPECT_EQ(errorOf([&] { port.setCommPort(Com); }), runtime::err::PortAlreadyOpen);
    EXPECT_EQ(port.commPort(), Com);
    EXPECT_TRUE(port.portOpen());

    try {
        port.setPortOpen(true);
    } catch (const runtime::Error& e) {
        EXPECT_EQ(e.description(), runtime::Error::standardText(runtime::err::PortAlreadyOpen));
    }
}

TEST_F(SerialPortTest, InBufferCountZeroEmptiesWhatWasReceived)
{
    harness::PtyPair pty;
    SerialPort port;
    open(port, pty);

    ASSERT_TRUE(pty.write("abcdef"));
    ASSERT_EQ(waitForCount(port, 6), 6);
    port.setInBufferCount(5); // only 0 means anything
    EXPECT_EQ(port.inBufferCount(), 6);
    port.setInBufferCount(0);
    EXPECT_EQ(port.inBufferCount(), 0);
    EXPECT_EQ(port.input(), QByteArray());

    // Bytes still in the driver go as well.
    ASSERT_TRUE(pty.write("stale"));
    std::this_thread::sleep_for(50ms);
    port.setInBufferCount(0);
    EXPECT_EQ(port.inBufferCount(), 0);

    ASSERT_TRUE(pty.write("fresh"));
    ASSERT_EQ(waitForCount(port, 5), 5);
    EXPECT_EQ(port.input(), QByteArray("fresh"));
}

TEST_F(SerialPortTest, InputLenLimitsInput)
{
    harness::PtyPair pty;
    SerialPort port;
    open(port, pty);
    ASSERT_TRUE(pty.write("0123456789"));
    ASSERT_EQ(waitForCount(port, 10), 10);

    port.setInputLen(4);
    EXPECT_EQ(port.input(), QByteArray("0123"));
    EXPECT_EQ(port.inBufferCount(), 6);
    EXPECT_EQ(port.input(), QByteArray("4567"));
    EXPECT_EQ(port.input(), QByteArray("89"));
    EXPECT_EQ(port.input(), QByteArray());

    ASSERT_TRUE(pty.write("abcdef"));
    ASSERT_EQ(waitForCount(port, 6), 6);
    port.setInputLen(0);
    EXPECT_EQ(port.input(), QByteArray("abcdef"));

    EXPECT_EQ(errorOf([&] { port.setInputLen(-1); }), runtime::err::InvalidPropertyValue);
    EXPECT_EQ(port.inputLen(), 0);
}

TEST_F(SerialPortTest, FarEndHangUpCostsNothingAndThePortOpensAgain)
{
    SerialPort port;
    {
        harness::PtyPair pty;
        open(port, pty);
        ASSERT_TRUE(pty.write("abc"));
        ASSERT_EQ(waitForCount(port, 3), 3);
        pty.closeMaster();

        // A server keeps polling the port; the hang-up must neither spin nor
        // lose what was received.
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = cpuSeconds();
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(port.inBufferCount(), 3);
            std::this_thread::sleep_for(25ms);
        }
        const double cpu = cpuSeconds() - cpuStart;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        EXPECT_LT(cpu, 0.3 * wall);

        // The hang-up is seen: the device is let go at once, the port stays
        // open with what came before it.
        EXPECT_TRUE(port.portOpen());
        EXPECT_TRUE(port.lineLost());
        EXPECT_EQ(port.descriptor(), -1);
        EXPECT_EQ(port.input(), QByteArray("abc"));
        EXPECT_EQ(errorOf([&] { port.output("lost"); }), 0);
        EXPECT_EQ(port.inBufferCount(), 0);
        EXPECT_EQ(errorOf([&] { port.setInBufferCount(0); }), 0);

        const auto closeStart = std::chrono::steady_clock::now();
        port.setPortOpen(false);
        EXPECT_LT(std::chrono::steady_clock::now() - closeStart, 5s);
        EXPECT_FALSE(port.portOpen());
        EXPECT_FALSE(port.lineLost());
    }

    harness::PtyPair replacement;
    open(port, replacement);
    EXPECT_FALSE(port.lineLost());
    port.output("again");
    EXPECT_EQ(replacement.readFor(100), QByteArray("again"));
    ASSERT_TRUE(replacement.write("back"));
    EXPECT_EQ(waitForCount(port, 4), 4);
    EXPECT_EQ(port.input(), QByteArray("back"));
}

} // namespace
