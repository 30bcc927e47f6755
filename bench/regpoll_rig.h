#pragma once
// regpollServer on a private bus, polling a libmodbus slave that answers at
// once on a pseudo-terminal: one slave, `questions` tanks with registers 200
// apart (one question each), CompIDs 1 to `questions`. And what /proc tells
// of the server process.

#include "tests/harness/bus.h"
#include "tests/harness/modbus_slave.h"
#include "tests/harness/pty.h"
#include "tests/harness/ptylink.h"

#include <QFile>
#include <QString>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace bench {

class RegpollRig {
public:
    RegpollRig(int questions, int sleepTime)
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const QString server = folder.install(QStringLiteral(REGPOLL_SERVER));
        QByteArray sdfile;
        for (int q = 0; q < questions; ++q)
            sdfile += QStringLiteral("\"Tank %1\":0:T%1:REGPOLL:3:1:%2:0.01:0:UN:0:0:%3:0\r\n")
                          .arg(q + 1)
                          .arg(q * 200)
                          .arg(q + 1)
                          .toUtf8();
        folder.write(QStringLiteral("Sdfile.1"), sdfile);
        folder.write(QStringLiteral("regpoll.ini"),
                     QStringLiteral("9600\n1\n8\n1\nN\n500\n1\n1\nFalse\nFalse\n%1\nFalse\nFalse\nFalse\nFalse\n-1\n1\n")
                         .arg(sleepTime)
                         .toUtf8());
        harness::linkPort(folder.path(), 1, line.pathA());
        slave = std::make_unique<ModbusSlave>(line.pathB(), 1, 4000);
        ok_ = bus.ok() && slave->ok() && folder.registerProgram(server, bus);
    }
    // False, having said so, when the bus, the slave or the server could not be set up.
    bool ready() const
    {
        if (!ok_)
            std::fprintf(stderr, "cannot set up the bus, the slave or the server\n");
        return ok_;
    }

    harness::PrivateBus bus;
    harness::ProgramFolder folder;
    harness::PtyLink line;
    std::unique_ptr<ModbusSlave> slave;

private:
    bool ok_ = false;
};

// A field of /proc/<pid>/status ("State", "VmRSS", "Threads"): its text,
// empty when the process is gone, or its number.
inline QByteArray statusText(qint64 pid, const char* name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed();
    return {};
}

inline long statusField(qint64 pid, const char* name)
{
    const QByteArray text = statusText(pid, name);
    return text.isEmpty() ? -1 : text.split(' ').value(0).toLong();
}

// utime + stime of a process, in seconds.
inline double processorSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace bench
