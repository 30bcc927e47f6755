#pragma once
// regpollServer on a private bus, polling a libmodbus slave that answers at
// once on a pseudo-terminal: one slave, `questions` tanks with registers 200
// apart (one question each), CompIDs 1 to `questions`.

#include "tests/harness/modbus_slave.h"
#include "tests/harness/ptylink.h"
#include "tests/harness/server_rig.h"

#include <QString>
#include <cstdio>
#include <memory>

namespace bench {

class RegpollRig {
public:
    RegpollRig(int questions, int sleepTime)
        : server(QStringLiteral(REGPOLL_SERVER), sdfile(questions), line.pathA())
    {
        server.folder.write(QStringLiteral("regpoll.ini"),
                            QStringLiteral("9600\n1\n8\n1\nN\n500\n1\n1\nFalse\nFalse\n%1\nFalse\nFalse\nFalse\nFalse\n-1\n1\n")
                                .arg(sleepTime)
                                .toUtf8());
        slave = std::make_unique<ModbusSlave>(line.pathB(), 1, 4000);
    }
    // False, having said so, when the bus, the slave or the server could not be set up.
    bool ready() const
    {
        const bool ok = server.ok() && slave->ok();
        if (!ok)
            std::fprintf(stderr, "cannot set up the bus, the slave or the server\n");
        return ok;
    }

    harness::PtyLink line;
    harness::ServerRig server;
    std::unique_ptr<ModbusSlave> slave;

private:
    static QByteArray sdfile(int questions)
    {
        QByteArray text;
        for (int q = 0; q < questions; ++q)
            text += QStringLiteral("\"Tank %1\":0:T%1:REGPOLL:3:1:%2:0.01:0:UN:0:0:%3:0\r\n")
                        .arg(q + 1)
                        .arg(q * 200)
                        .arg(q + 1)
                        .toUtf8();
        return text;
    }
};

} // namespace bench
