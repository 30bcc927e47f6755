// regpollServer: the online server for the REGPOLL system (Modbus RTU
// master). Started by the session bus when a client creates
// Gaugeway.Connector; "--regserver" and "--unregserver" register it.
#include "platform/automation/broker.h"
#include "platform/automation/registration.h"
#include "servers/regpoll/regpoll.h"

#include <QApplication>
#include <QDBusConnection>

int main(int argc, char** argv)
{
    {
        // Registration needs no window system.
        core::Core identity(core::gaugewayIdentity(QStringLiteral("REGPOLL")));
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        if (auto code = automation::handleRegistrationArguments(arguments, identity.library()))
            return *code;
    }
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    regpoll::RegpollServer server;
    automation::Broker broker(QDBusConnection::sessionBus(), server.core.library());
    // With no client left and no window loaded, nothing can reach the server any more.
    broker.onNoClientReferences([&server] {
        if (!server.formLoaded())
            server.core.endProcess();
    });
    if (!broker.start())
        return 1;
    return app.exec();
}
