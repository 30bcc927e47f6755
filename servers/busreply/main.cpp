// busreply: the Modbus slave results server. Started by the session bus
// when a client creates busreply.Connector; "--regserver" and
// "--unregserver" register it.
#include "core/servermain.h"
#include "servers/busreply/busreply.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (auto code = core::registration(argc, argv, core::busreplyIdentity()))
        return *code;
    core::prepareEventLoop();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    busreply::BusreplyServer server;
    return core::serve(app, server.core, [&server] { return server.formLoaded(); });
}
