/*
 * Wraps serial::Pty for tests: writes and reads go to the master descriptor, and slavePath_ is
 * copied once at construction for the program under test. write loops over short writes, waits up
 * to 5 s for room on EAGAIN and retries on EINTR. readAvailable drains until read yields nothing,
 * and readFor builds on it by polling for more until a quiet spell. linkPort puts a device behind
 * a ports/COM<N> name.
 */
#include "tests/harness/pty.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace harness {

PtyPair::PtyPair()
    : slavePath_(QString::fromStdString(pty_.slavePath()))
{
}

PtyPair::~PtyPair() = default;

bool PtyPair::write(const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    // The loop also stops once the master is closed (descriptor below zero), which leaves bytes
    // unwritten and the result false.
    while (left > 0 && pty_.master() >= 0) {
        const ssize_t n = ::write(pty_.master(), p, static_cast<size_t>(left));
        if (n > 0) {
            p += n;
            left -= n;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd pfd{pty_.master(), POLLOUT, 0};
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
    while (pty_.master() >= 0) {
        const ssize_t n = ::read(pty_.master(), chunk, sizeof chunk);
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
    while (pty_.master() >= 0) {
        pollfd pfd{pty_.master(), POLLIN, 0};
        const int ready = ::poll(&pfd, 1, quietMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // A time-out, an error or readiness without POLLIN ends the collection.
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
    pty_.closeMaster();
}

bool linkPort(const QString& programFolder, int port, const QString& devicePath)
{
    const QString folder = programFolder + QStringLiteral("/ports");
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray link = QFile::encodeName(folder + QStringLiteral("/COM") + QString::number(port));
    // An existing link is removed first because symlink fails on a name that exists; a missing one
    // is not an error.
    if (::unlink(link.constData()) != 0 && errno != ENOENT)
        return false;
    return ::symlink(QFile::encodeName(devicePath).constData(), link.constData()) == 0;
}

} // namespace harness
