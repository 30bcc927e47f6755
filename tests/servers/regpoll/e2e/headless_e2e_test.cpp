// regpollServer as the bus starts it outside a desktop session: no display
// and no window platform in its environment. It serves, and a shutdown
// request still writes the window's closing lines.
#include "platform/automation/proxy.h"
#include "tests/harness/bus.h"
#include "tests/harness/ptylink.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>

using namespace automation;

TEST(RegpollHeadless, TheBusStartsItWithoutADisplayItServesAndATerminationWritesTheClosingLines)
{
    // The line outlives the bus, which ends the server first.
    harness::PtyLink line; // nothing answers: every cycle times out and still ends with NewData
    harness::PrivateBus bus(harness::PrivateBus::Display::None);
    ASSERT_TRUE(bus.ok());
    harness::ProgramFolder folder;
    const QString server = folder.install(QStringLiteral(REGPOLL_SERVER));
    folder.write(QStringLiteral("Sdfile.1"), "\"Tank 1\":1:T1:REGPOLL:3:1:100:0.01:0.5:UN:0:0:1001:0\r\n");
    folder.write(QStringLiteral("regpoll.ini"),
                 "9600\n1\n8\n1\nN\n50\n20\n3\nFalse\nFalse\n0\nFalse\nFalse\nFalse\nFalse\n-1\n1\n");
    ASSERT_TRUE(harness::linkPort(folder.path(), 1, line.pathA()));
    ASSERT_TRUE(folder.registerProgram(server, bus));

    auto connector = Proxy::create(QStringLiteral("Gaugeway.Connector"), bus.client());
    auto online = std::dynamic_pointer_cast<Proxy>(connector->get(QStringLiteral("GetOnlineObj")).toObject());
    int cycles = 0;
    online->onEvent(QStringLiteral("NewData"), [&](const std::vector<Variant>&) { ++cycles; });
    online->call(QStringLiteral("StartOnline"));
    EXPECT_TRUE(harness::waitUntil([&] { return cycles >= 2; }, 10000));
    EXPECT_TRUE(online->get(QStringLiteral("ExistUllage"), {Variant(int32_t(1001))}).toBool());

    const qint64 pid = bus.connection().interface()->servicePid(QStringLiteral("org.automation.gaugeway.connector")).value();
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    const QList<QByteArray> variables = environ.readAll().split('\0');
    for (const QByteArray& v : variables) {
        EXPECT_FALSE(v.startsWith("QT_QPA_PLATFORM=")) << v.constData();
        EXPECT_FALSE(v.startsWith("DISPLAY=")) << v.constData();
        EXPECT_FALSE(v.startsWith("WAYLAND_DISPLAY=")) << v.constData();
    }

    ::kill(static_cast<pid_t>(pid), SIGTERM);
    ASSERT_TRUE(harness::waitUntil([&] { return !harness::processAlive(pid); }, 10000));
    const QStringList lines = QString::fromUtf8(folder.read(QStringLiteral("Logs/regpollServer.log")))
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.at(lines.size() - 2).endsWith(QStringLiteral(" : Closing comport # 1"))) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" : Closing online program")));
}
