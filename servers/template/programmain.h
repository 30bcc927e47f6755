#pragma once
// The main function of a server program: registration on request, else the
// server on the session bus until its last client lets go.

#include "core/servermain.h"

#include <QApplication>

namespace servers {

template <class Server>
int runServerProgram(int argc, char** argv, const core::Identity& identity)
{
    if (auto code = core::registration(argc, argv, identity))
        return *code;
    core::prepareEventLoop();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    Server server;
    return core::serve(app, server.core, [&server] { return server.formLoaded(); });
}

} // namespace servers
