#include "platform/serial/serialport.h"

#include "platform/runtime/appinfo.h"
#include "platform/runtime/error.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace serial {

namespace {

[[noreturn]] void fail(int32_t number, const QString& description = {})
{
    throw runtime::Error(number, description, QStringLiteral("MSComm"));
}

// A device that cannot serve as the line: its path and why.
[[noreturn]] void cannotOpen(const QByteArray& path, const QString& why)
{
    fail(runtime::err::PortInvalid,
         QStringLiteral("The port %1 cannot be opened: %2").arg(QFile::decodeName(path), why));
}

struct LineSettings {
    int baud = 9600;
    speed_t speed = B9600;
    tcflag_t parity = 0; // PARENB, PARODD and CMSPAR bits
    tcflag_t dataBits = CS8;
    bool twoStopBits = false;
};

// The rates the terminal driver can set; other numbers are not a valid Settings text.
std::optional<speed_t> speedFor(int baud)
{
    struct Rate {
        int baud;
        speed_t speed;
    };
    static constexpr Rate rates[] = {
        {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200},
        {300, B300}, {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400},
        {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
        {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
        {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
        {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
        {4000000, B4000000},
    };
    for (const Rate& r : rates) {
        if (r.baud == baud)
            return r.speed;
    }
    return std::nullopt;
}

// The line settings a Settings text stands for, or what is wrong with it.
struct ParsedSettings {
    std::optional<LineSettings> line;
    QString fault;
};

ParsedSettings parseSettings(const QString& text)
{
    const auto refused = [](const char* item, const QString& value) {
        return ParsedSettings{std::nullopt,
                              QStringLiteral("%1 \"%2\"").arg(QLatin1String(item), runtime::settingExcerpt(value))};
    };
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return {std::nullopt, QStringLiteral("four items expected: baud rate, parity, data bits, stop bits")};

    LineSettings s;
    bool ok = false;
    s.baud = parts[0].trimmed().toInt(&ok);
    const std::optional<speed_t> speed = ok ? speedFor(s.baud) : std::nullopt;
    if (!speed)
        return refused("baud rate", parts[0].trimmed());
    s.speed = *speed;

    const QString parity = parts[1].trimmed().toUpper();
    if (parity == QLatin1String("N"))
        s.parity = 0;
    else if (parity == QLatin1String("E"))
        s.parity = PARENB;
    else if (parity == QLatin1String("O"))
        s.parity = PARENB | PARODD;
    else if (parity == QLatin1String("M"))
        s.parity = PARENB | CMSPAR | PARODD;
    else if (parity == QLatin1String("S"))
        s.parity = PARENB | CMSPAR;
    else
        return refused("parity", parts[1].trimmed());

    const QString data = parts[2].trimmed();
    if (data == QLatin1String("5"))
        s.dataBits = CS5;
    else if (data == QLatin1String("6"))
        s.dataBits = CS6;
    else if (data == QLatin1String("7"))
        s.dataBits = CS7;
    else if (data == QLatin1String("8"))
        s.dataBits = CS8;
    else
        return refused("data bits", data);

    // 1.5 stop bits exist only with 5 data bits, where the driver's "two"
    // stop bits are one and a half.
    const QString stop = parts[3].trimmed();
    if (stop == QLatin1String("1"))
        s.twoStopBits = false;
    else if (stop == QLatin1String("1.5") || stop == QLatin1String("2"))
        s.twoStopBits = true;
    else
        return refused("stop bits", stop);
    return {s, {}};
}

bool configure(int fd, const LineSettings& s)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD | s.dataBits | s.parity;
    if (s.twoStopBits)
        t.c_cflag |= CSTOPB;
    // Reads are non-blocking; VMIN 1 keeps "nothing there" apart from end of file.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, s.speed) != 0 || ::cfsetospeed(&t, s.speed) != 0)
        return false;
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

// How long `bytes` take on the line at `baud`, with room to spare: the bound
// for waits on output, which never stalls without flow control unless the
// far end has stopped reading.
std::chrono::milliseconds lineTime(qsizetype bytes, int baud)
{
    const qint64 bitsPerByte = 12; // start, 8 data, parity, 2 stop
    return std::chrono::milliseconds(2000 + 2 * bytes * bitsPerByte * 1000 / std::max(baud, 1));
}

int baudOf(const QString& settings)
{
    const std::optional<LineSettings> s = parseSettings(settings).line;
    return s ? s->baud : 9600;
}

// Waits until the driver has sent what `fd` holds. tcdrain alone could wait
// for ever on a line that does not move, so the driver's queue is watched for
// the time its bytes need before tcdrain lets the last characters go out.
void drainOutput(int fd, int baud)
{
    using Clock = std::chrono::steady_clock;
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0)
        return;
    const Clock::time_point deadline = Clock::now() + lineTime(queued, baud);
    while (queued > 0 && Clock::now() < deadline) {
        ::poll(nullptr, 0, 10);
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0)
            return;
    }
    if (queued > 0)
        ::tcflush(fd, TCOFLUSH);
    else
        ::tcdrain(fd);
}

} // namespace

SerialPort::SerialPort() = default;

SerialPort::~SerialPort()
{
    if (portOpen())
        setPortOpen(false);
}

QString SerialPort::devicePath(int port)
{
    const QString link = runtime::appInfo().path + QStringLiteral("/ports/COM") + QString::number(port);
    // A link whose device has gone still names the port: opening it then fails,
    // rather than quietly opening some other line.
    struct stat st;
    if (::lstat(QFile::encodeName(link).constData(), &st) == 0)
        return link;
    return QStringLiteral("/dev/ttyS") + QString::number(port - 1);
}

void SerialPort::setCommPort(int16_t port)
{
    if (portOpen())
        fail(runtime::err::PortAlreadyOpen);
    if (port < 1 || port > 255) {
        commPort_ = NoPort;
        fail(runtime::err::PortInvalid);
    }
    commPort_ = port;
}

void SerialPort::setSettings(const QString& settings)
{
    const ParsedSettings parsed = parseSettings(settings);
    if (!parsed.line) {
        settings_.clear();
        fail(runtime::err::InvalidPropertyValue,
             QStringLiteral("Invalid Settings \"%1\": %2").arg(runtime::settingExcerpt(settings), parsed.fault));
    }
    if (fd_ >= 0 && !configure(fd_, *parsed.line)) {
        settings_.clear();
        fail(runtime::err::InvalidPropertyValue,
             QStringLiteral("Invalid Settings \"%1\": the device refuses them").arg(runtime::settingExcerpt(settings)));
    }
    settings_ = settings;
}

void SerialPort::setPortOpen(bool open)
{
    if (!open) {
        if (!portOpen())
            fail(runtime::err::PortNotOpen);
        if (fd_ >= 0) {
            drainOutput(fd_, baudOf(settings_));
            ::close(fd_);
        }
        fd_ = -1;
        open_ = false;
        buffer_.clear();
        return;
    }
    if (portOpen())
        fail(runtime::err::PortAlreadyOpen);
    if (commPort_ == NoPort)
        fail(runtime::err::PortInvalid);
    const std::optional<LineSettings> line = parseSettings(settings_).line;
    if (!line)
        fail(runtime::err::InvalidPropertyValue, QStringLiteral("The port has no valid Settings"));

    const QByteArray path = QFile::encodeName(devicePath(commPort_));
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        cannotOpen(path, QString::fromLocal8Bit(std::strerror(errno)));
    // The lock keeps a second opener (in this process or another) off the line;
    // it goes with the descriptor, so a crashed program leaves no stale lock.
    if (!::isatty(fd)) {
        ::close(fd);
        cannotOpen(path, QStringLiteral("it is no serial line"));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        cannotOpen(path, QStringLiteral("another program uses it"));
    }
    if (!configure(fd, *line)) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        cannotOpen(path, QStringLiteral("its line cannot be set up (%1)").arg(why));
    }
    fd_ = fd;
    open_ = true;
    buffer_.clear();
}

int32_t SerialPort::inBufferCount()
{
    if (!portOpen())
        fail(runtime::err::PortMustBeOpen);
    pull();
    return static_cast<int32_t>(buffer_.size());
}

int32_t SerialPort::waitingCount() const
{
    if (!portOpen())
        fail(runtime::err::PortMustBeOpen);
    int atDevice = 0;
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &atDevice) != 0)
        atDevice = 0;
    return static_cast<int32_t>(buffer_.size()) + atDevice;
}

void SerialPort::setInBufferCount(int32_t count)
{
    if (!portOpen())
        fail(runtime::err::PortMustBeOpen);
    if (count != 0)
        return;
    buffer_.clear();
    if (fd_ >= 0)
        ::tcflush(fd_, TCIFLUSH);
}

void SerialPort::setInputLen(int16_t length)
{
    if (length < 0)
        fail(runtime::err::InvalidPropertyValue);
    inputLen_ = length;
}

QByteArray SerialPort::input()
{
    if (!portOpen())
        fail(runtime::err::PortMustBeOpen);
    pull();
    const qsizetype n = inputLen_ == 0 ? buffer_.size() : std::min<qsizetype>(inputLen_, buffer_.size());
    QByteArray taken = buffer_.left(n);
    buffer_.remove(0, n);
    return taken;
}

void SerialPort::output(const QByteArray& bytes)
{
    if (!portOpen())
        fail(runtime::err::PortMustBeOpen);
    if (lineLost())
        return; // like a cable with nobody at the other end

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + lineTime(bytes.size(), baudOf(settings_));
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, static_cast<size_t>(left));
        if (n > 0) {
            p += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (wait.count() <= 0)
                return; // the far end has stopped reading; the rest is lost as on a real line
            pollfd pfd{fd_, POLLOUT, 0};
            ::poll(&pfd, 1, static_cast<int>(wait.count()));
            continue;
        }
        loseLine();
        return;
    }
}

void SerialPort::pull()
{
    if (lineLost())
        return;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, n);
            // A short read took all the driver held: asking again would
            // only cost a system call that finds nothing.
            if (n < static_cast<ssize_t>(sizeof chunk))
                return;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // End of file or an I/O error: the device or the far end of a
        // pseudo-terminal is gone.
        loseLine();
        return;
    }
}

void SerialPort::loseLine()
{
    // Nothing can be drained to a line that is gone.
    ::close(fd_);
    fd_ = -1;
}

} // namespace serial
