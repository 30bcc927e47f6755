#pragma once
// Registration of a server program with the session bus: one .service file
// per creatable class in the user's D-Bus services folder, so that the bus
// starts the program on a client's first call.

#include "platform/automation/members.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace automation {

// $XDG_DATA_HOME/dbus-1/services (default ~/.local/share/dbus-1/services).
QString servicesFolder();

// Writes <bus name>.service with Exec= the absolute path of the program for
// every creatable class. Servers of the same identity replace each other.
bool registerServer(const Library& library, const QString& executable);
// Removes the files of this library that start this program.
bool unregisterServer(const Library& library, const QString& executable);

// "--regserver" or "--unregserver" (also "/regserver", any case) among the
// arguments: does it and returns the exit code; otherwise nothing.
std::optional<int> handleRegistrationArguments(const QStringList& arguments, const Library& library);

} // namespace automation
