#pragma once
// A simulator from tools/ run as a program, driven as the end-to-end tests
// and the demo drive it: its control channel on standard input and output,
// a configuration file, and a peer on its line that speaks raw bytes.
// SIM_PROGRAM names the simulator under test.

#include "platform/serial/pty.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace simtest {

using std::chrono::milliseconds;

// A running simulator with its control channel.
class Simulator {
public:
    explicit Simulator(const QStringList& arguments)
    {
        process_.start(QStringLiteral(SIM_PROGRAM), arguments);
        const std::string first = line();
        if (first.rfind("pty ", 0) == 0 || first.rfind("device ", 0) == 0)
            path_ = QString::fromStdString(first.substr(first.find(' ') + 1));
        // Held (never read) until this object goes: a simulator that ends
        // in the middle of a test then leaves its line's name to nobody,
        // so a server that opens its link again finds no device instead of
        // another test's line under the same name.
        if (!path_.isEmpty())
            guard_ = ::open(path_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }

    ~Simulator()
    {
        if (guard_ >= 0)
            ::close(guard_);
        if (process_.state() != QProcess::NotRunning) {
            process_.write("quit\n");
            if (!process_.waitForFinished(3000))
                process_.kill();
            process_.waitForFinished(3000);
        }
    }

    // The line's device; empty when the simulator did not start.
    QString path() const { return path_; }

    // The next line on standard output; empty when none comes in time.
    std::string line(int timeoutMs = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + milliseconds(timeoutMs);
        while (!process_.canReadLine()) {
            const auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !process_.waitForReadyRead(static_cast<int>(left)))
                return process_.canReadLine() ? process_.readLine().trimmed().toStdString() : std::string();
        }
        return process_.readLine().trimmed().toStdString();
    }

    // Sends a control line and returns the simulator's answer line.
    std::string command(const std::string& text)
    {
        send(text);
        return line();
    }

    void send(const std::string& text)
    {
        process_.write(QByteArray::fromStdString(text + "\n"));
        process_.waitForBytesWritten(3000);
    }

    void closeControl() { process_.closeWriteChannel(); }
    bool finishes(int timeoutMs)
    {
        return process_.state() == QProcess::NotRunning || process_.waitForFinished(timeoutMs);
    }
    int exitCode() const { return process_.exitCode(); }
    QByteArray standardError() { return process_.readAllStandardError(); }

private:
    QProcess process_;
    QString path_;
    int guard_ = -1;
};

// A configuration file in a temporary folder.
class Config {
public:
    explicit Config(const char* text)
    {
        QFile file(dir_.filePath(QStringLiteral("sim.conf")));
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }
    QString path() const { return dir_.filePath(QStringLiteral("sim.conf")); }
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// True when the simulator refuses to start with this configuration: it
// opens no line and ends with exit code 2.
inline bool refusesConfiguration(const char* text)
{
    Config file(text);
    Simulator sim({QStringLiteral("--config"), file.path()});
    return sim.path().isEmpty() && sim.finishes(3000) && sim.exitCode() == 2;
}

// The far end of a simulator's line, opened raw as a server opens its port.
class Peer {
public:
    explicit Peer(const QString& path)
        : fd_(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        if (fd_ >= 0 && !serial::makeRaw(fd_)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Peer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool open() const { return fd_ >= 0; }

    bool send(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (!(n < 0 && (errno == EINTR || errno == EAGAIN)))
                return false;
        }
        return true;
    }

    // Bytes until a line feed (included) or until none has come for `quietMs`.
    std::string readLine(int quietMs = 2000) { return read(quietMs, true); }

    // Everything that comes until the line has been quiet for `quietMs`.
    std::string readFor(int quietMs) { return read(quietMs, false); }

private:
    std::string read(int quietMs, bool toLineFeed)
    {
        std::string bytes;
        while (!(toLineFeed && !bytes.empty() && bytes.back() == '\n')) {
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, quietMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            char c;
            // One byte at a time, so nothing after the line feed is taken.
            const ssize_t n = ::read(fd_, &c, 1);
            if (n == 1)
                bytes += c;
            else if (!(n < 0 && (errno == EINTR || errno == EAGAIN)))
                break;
        }
        return bytes;
    }

    int fd_;
};

} // namespace simtest
