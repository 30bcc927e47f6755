#pragma once
// The settings file of a Modbus RTU server ("regpoll.ini", "busreply.ini")
// for end-to-end tests: 9600 8N1 on COM1, the intervals, the pause and the
// port switch as a test wants them, everything else off.

#include <QByteArray>
#include <QString>

namespace harness {

struct ModbusSettings {
    int timeout = 200;
    int trigger = 50;
    int sleep = 0;
    int alternate = -1;
    int errorsBeforeSwitch = 1;

    QByteArray text(const QString& title) const
    {
        return (QStringLiteral("# ") + title
                + QStringLiteral("\n9600\n1\n8\n1\nN\n%1\n%2\n3\nFalse\nFalse\n%3\nFalse\nFalse\nFalse\nFalse\n%4\n%5\n")
                      .arg(timeout)
                      .arg(trigger)
                      .arg(sleep)
                      .arg(alternate)
                      .arg(errorsBeforeSwitch))
            .toUtf8();
    }
};

} // namespace harness
