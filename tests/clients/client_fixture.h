#pragma once
// regpollServer on a private bus, polling a real Modbus RTU slave (libmodbus)
// whose registers 10 to 15 hold the draughts, trim and list; the clients
// under test run in this process.

#include "platform/automation/proxy.h"
#include "tests/harness/bus.h"
#include "tests/harness/modbus_slave.h"
#include "tests/harness/ptylink.h"

#include <QDBusConnectionInterface>
#include <gtest/gtest.h>

#include <csignal>

namespace clients_test {

inline const QString ConnectorBusName = QStringLiteral("org.automation.gaugeway.connector");

// Draughts in cm, trim and list in cm as well: gain 0.01 gives metres.
inline const QByteArray ShipRows = "\"Draught fore\":1:DF:REGPOLL:3:1:10:0.01:0:DF:0:0:301:0\r\n"
                                   "\"Draught aft\":1:DA:REGPOLL:3:1:11:0.01:0:DA:0:0:302:0\r\n"
                                   "\"Draught stb\":1:DS:REGPOLL:3:1:12:0.01:0:DS:0:0:303:0\r\n"
                                   "\"Draught port\":1:DP:REGPOLL:3:1:13:0.01:0:DP:0:0:304:0\r\n"
                                   "\"Trim\":1:TR:REGPOLL:3:1:14:0.01:0:TR:0:0:305:0\r\n"
                                   "\"List\":1:HE:REGPOLL:3:1:15:0.01:0:HE:0:0:306:0\r\n";

// Reply time-out 200 ms, a cycle every 50 ms, no pause, no alternate port.
inline const QByteArray RegpollSettings = "# regpoll test settings\n9600\n1\n8\n1\nN\n200\n50\n3\nFalse\nFalse\n0\n"
                                          "False\nFalse\nFalse\nFalse\n-1\n1\n";

class RegpollWithSlave : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.ok());
        ASSERT_TRUE(slave.ok());
        server = serverFolder.install(QStringLiteral(REGPOLL_SERVER));
        writeSdfile(ShipRows);
        serverFolder.write(QStringLiteral("regpoll.ini"), RegpollSettings);
        ASSERT_TRUE(harness::linkPort(serverFolder.path(), 1, modbusLine.pathA()));
        ASSERT_TRUE(serverFolder.registerProgram(server, bus));
        const int16_t registers[] = {850, 912, 880, 884, 62, -5};
        for (int i = 0; i < 6; ++i)
            slave.set(10 + i, static_cast<uint16_t>(registers[i]));
    }

    // The server ends before its line goes (see PrivateBus::endServices).
    void TearDown() override { bus.endServices(); }

    void writeSdfile(const QByteArray& rows)
    {
        serverFolder.write(QStringLiteral("Sdfile.1"), "# clients test ship\r\n" + rows);
    }

    // The loading program's part: another client of the server.
    struct Client {
        std::shared_ptr<automation::Proxy> connector;
        std::shared_ptr<automation::Proxy> online;
    };
    Client connectClient(const QString& name)
    {
        Client c;
        c.connector = automation::Proxy::create(QStringLiteral("Gaugeway.Connector"), bus.client(name));
        c.online = std::dynamic_pointer_cast<automation::Proxy>(c.connector->get(QStringLiteral("GetOnlineObj")).toObject());
        return c;
    }

    qint64 serverPid() { return bus.connection(QStringLiteral("pid")).interface()->servicePid(ConnectorBusName).value(); }
    bool serverRegisteredOnBus()
    {
        return bus.connection(QStringLiteral("pid")).interface()->isServiceRegistered(ConnectorBusName).value();
    }
    QString serverLog() const { return QString::fromUtf8(serverFolder.read(QStringLiteral("Logs/regpollServer.log"))); }

    static void settle(int ms)
    {
        harness::waitUntil([] { return false; }, ms);
    }

    harness::PrivateBus bus;
    harness::ProgramFolder serverFolder;
    harness::PtyLink modbusLine;
    ModbusSlave slave{modbusLine.pathB(), 1};
    QString server;
};

} // namespace clients_test
