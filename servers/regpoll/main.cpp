// regpollServer: the online server for the REGPOLL system (Modbus RTU
// master). Started by the session bus when a client creates
// Gaugeway.Connector; "--regserver" and "--unregserver" register it.
#include "core/servermain.h"
#include "servers/regpoll/regpoll.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (auto code = core::registration(argc, argv, core::gaugewayIdentity(QStringLiteral("REGPOLL"))))
        return *code;
    core::prepareEventLoop();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    regpoll::RegpollServer server;
    return core::serve(app, server.core, [&server] { return server.formLoaded(); });
}
