/*
 * Opens a pseudo-terminal pair and keeps both ends as raw descriptors owned by Pty. The
 * constructor goes in order: open the master, grant and unlock it, look up and open the slave,
 * then make both raw and the master non-blocking. Any failure closes what is open and throws with
 * the saved errno. Moves hand the descriptors over and leave -1 behind, so only one object closes
 * them.
 */
#include "platform/serial/pty.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace serial {

bool makeRaw(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    // cfmakeraw does not set these; CLOCAL ignores the modem lines and CREAD enables receiving.
    t.c_cflag |= CLOCAL | CREAD;
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

Pty::Pty()
{
    const auto failure = [this](const char* step) {
        // errno is read first because the close calls in closeAll may change it.
        const int error = errno;
        closeAll();
        throw std::system_error(error, std::generic_category(), std::string("pseudo-terminal: ") + step);
    };
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        failure("posix_openpt");
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        failure("grantpt/unlockpt");
    const char* name = ::ptsname(master_);
    if (!name)
        failure("ptsname");
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0)
        failure("open slave");
    if (!makeRaw(slave_) || !makeRaw(master_)
        || ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK) != 0)
        failure("raw mode");
}

Pty::~Pty()
{
    closeAll();
}

Pty::Pty(Pty&& other) noexcept
    : master_(std::exchange(other.master_, -1)), slave_(std::exchange(other.slave_, -1)),
      slavePath_(std::move(other.slavePath_))
{
}

Pty& Pty::operator=(Pty&& other) noexcept
{
    if (this != &other) {
        // This object's own descriptors are closed before it takes the other's, so none leaks.
        closeAll();
        master_ = std::exchange(other.master_, -1);
        slave_ = std::exchange(other.slave_, -1);
        slavePath_ = std::move(other.slavePath_);
    }
    return *this;
}

void Pty::closeMaster()
{
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

void Pty::closeAll()
{
    closeMaster();
    if (slave_ >= 0)
        ::close(slave_);
    slave_ = -1;
}

} // namespace serial
