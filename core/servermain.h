#pragma once
// The entry of every online server program: what must happen before the
// application object exists, then serving the core's objects until the
// process ends.

#include "core/core.h"

#include <functional>
#include <optional>

class QCoreApplication;

namespace automation {
class Broker;
}

namespace core {

// Runs before the application object is made. "--regserver" or
// "--unregserver" among the arguments: registers or unregisters the
// identity's classes (no window system needed) and gives the exit code.
// Otherwise chooses the window platform (runtime::chooseWindowPlatform):
// a server the bus starts outside a desktop session, or with a display that
// no longer answers, serves offscreen (its window is hidden anyway); on a
// desktop the window shows as ever.
std::optional<int> registration(int argc, char** argv, const Identity& identity);

// Before the application object: a server waits in the event loop for
// every byte and pause of its exchanges. Qt's own event dispatcher does that
// with about half the system calls of GLib's (a user who sets QT_NO_GLIB
// keeps the choice), and the kernel's default timer slack, which would add
// up to 50 us to every pause, is taken off.
void prepareEventLoop();

// The broker's handlers of an online server: when no client holds a
// reference any more and the window was never loaded, nothing can reach the
// server: it ends. A shutdown, kill or hang-up (SIGTERM, SIGHUP) and the
// loss of the bus unload the window (Core::unloadOnRequest).
void attach(automation::Broker& broker, Core& core, std::function<bool()> windowLoaded);

// Serves Connector and objOnline on the session bus and runs the event loop.
// A display that could not be reached is said in the log when it is first
// opened.
int serve(QCoreApplication& app, Core& core, std::function<bool()> windowLoaded);

} // namespace core
