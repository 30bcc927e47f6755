#include "tests/harness/pty.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace harness {

namespace {

bool makeRaw(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

[[noreturn]] void failure(const char* what)
{
    throw std::runtime_error(std::string("pseudo-terminal: ") + what + ": " + std::strerror(errno));
}

} // namespace

PtyPair::PtyPair()
{
    // Close-on-exec on both ends: a program started by the test must not
    // keep the master alive, or closeMaster would not hang up the line.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        failure("posix_openpt");
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        ::close(master_);
        failure("grantpt/unlockpt");
    }
    const char* name = ::ptsname(master_);
    if (!name) {
        ::close(master_);
        failure("ptsname");
    }
    slavePath_ = QString::fromLocal8Bit(name);
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        ::close(master_);
        failure("open slave");
    }
    if (!makeRaw(slave_) || !makeRaw(master_)
        || ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) {
        ::close(slave_);
        ::close(master_);
        failure("raw mode");
    }
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (slave_ >= 0)
        ::close(slave_);
}

bool PtyPair::write(const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0 && master_ >= 0) {
        const ssize_t n = ::write(master_, p, static_cast<size_t>(left));
        if (n > 0) {
            p += n;
            left -= n;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd pfd{master_, POLLOUT, 0};
            if (::poll(&pfd, 1, 5000) <= 0)
                return false;
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return left == 0;
}

QByteArray PtyPair::readAvailable()
{
    QByteArray bytes;
    char chunk[4096];
    while (master_ >= 0) {
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n > 0)
            bytes.append(chunk, n);
        else if (!(n < 0 && errno == EINTR))
            break;
    }
    return bytes;
}

QByteArray PtyPair::readFor(int quietMs)
{
    QByteArray bytes = readAvailable();
    while (master_ >= 0) {
        pollfd pfd{master_, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, quietMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || !(pfd.revents & POLLIN))
            break;
        const QByteArray more = readAvailable();
        if (more.isEmpty())
            break; // the slave side has hung up
        bytes += more;
    }
    return bytes;
}

void PtyPair::closeMaster()
{
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

bool linkPort(const QString& programFolder, int port, const QString& devicePath)
{
    const QString folder = programFolder + QStringLiteral("/ports");
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray link = QFile::encodeName(folder + QStringLiteral("/COM") + QString::number(port));
    if (::unlink(link.constData()) != 0 && errno != ENOENT)
        return false;
    return ::symlink(QFile::encodeName(devicePath).constData(), link.constData()) == 0;
}

} // namespace harness
