#pragma once
// The entry of every online server program: registration with the bus, then
// serving the core's objects until the process ends.

#include "core/core.h"

#include <functional>
#include <optional>

class QCoreApplication;

namespace core {

// "--regserver" or "--unregserver" among the arguments: registers or
// unregisters the identity's classes (no window system needed) and gives
// the exit code; otherwise nothing.
std::optional<int> registration(int argc, char** argv, const Identity& identity);

// Before the application object: a server waits in the event loop for
// every byte and pause of its exchanges. Qt's own event dispatcher does that
// with about half the system calls of GLib's (a user who sets QT_NO_GLIB
// keeps the choice), and the kernel's default timer slack, which would add
// up to 50 us to every pause, is taken off.
void prepareEventLoop();

// Serves Connector and objOnline on the session bus and runs the event loop.
// When no client holds a reference any more and the window was never
// loaded, nothing can reach the server: it ends.
int serve(QCoreApplication& app, Core& core, std::function<bool()> windowLoaded);

} // namespace core
