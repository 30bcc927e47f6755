/*
 * Writes and removes the D-Bus activation files for each class of a library that is creatable and
 * has a ProgID, and decides from the command line whether to do either.
 * handleRegistrationArguments scans the arguments after the program name and passes the running
 * executable's path to registerServer or unregisterServer; the first matching argument decides,
 * and the exit code is 0 or 1. Unregistering removes a file only when its Exec= line names the
 * same executable, so a file written by another program for the same bus name stays.
 */
#include "platform/automation/registration.h"

#include "platform/automation/wire.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace automation {

namespace {

QString serviceFile(const ClassInfo& c)
{
    // Two classes whose ProgIDs map to the same bus name share one file, and the class written
    // last wins.
    return servicesFolder() + QLatin1Char('/') + wire::busNameForProgId(c.progId) + QStringLiteral(".service");
}

// Returns the text after the first line beginning "Exec=", or an empty text when the file cannot
// be opened or has no such line.
QString execOf(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith(QLatin1String("Exec=")))
            return line.mid(5);
    }
    return {};
}

// Prefers the application object's path; without one it uses the canonical path of /proc/self/exe,
// and falls back to the first argument when that gives nothing.
QString programFile(const QStringList& arguments)
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return self.isEmpty() ? arguments.value(0) : self;
}

} // namespace

QString servicesFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/dbus-1/services");
}

bool registerServer(const Library& library, const QString& executable)
{
    // An absolute path lets the bus start the program from any working directory, and it is the
    // same text unregisterServer compares against.
    const QString exec = QFileInfo(executable).absoluteFilePath();
    if (!QDir().mkpath(servicesFolder()))
        return false;
    for (const ClassInfo& c : library.classes) {
        if (!c.creatable || c.progId.isEmpty())
            continue;
        QFile f(serviceFile(c));
        // A failed open returns at once and leaves the files already written for earlier classes
        // in place.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return false;
        QTextStream out(&f);
        out << "[D-BUS Service]\n"
            << "# " << c.progId << " " << c.clsid << " (" << library.name << " " << library.libid << ")\n"
            << "Name=" << wire::busNameForProgId(c.progId) << "\n"
            << "Exec=" << exec << "\n";
    }
    return true;
}

bool unregisterServer(const Library& library, const QString& executable)
{
    const QString exec = QFileInfo(executable).absoluteFilePath();
    bool ok = true;
    for (const ClassInfo& c : library.classes) {
        if (!c.creatable || c.progId.isEmpty())
            continue;
        const QString file = serviceFile(c);
        // Only a file whose Exec= text equals this program's absolute path is removed.
        if (QFile::exists(file) && execOf(file) == exec)
            ok = QFile::remove(file) && ok;
    }
    return ok;
}

std::optional<int> handleRegistrationArguments(const QStringList& arguments, const Library& library)
{
    for (const QString& raw : arguments.mid(1)) {
        // Lower-casing and then stripping any run of leading '-' or '/' makes "--RegServer",
        // "-regserver" and "/REGSERVER" all match.
        QString a = raw.toLower();
        while (a.startsWith(QLatin1Char('-')) || a.startsWith(QLatin1Char('/')))
            a.remove(0, 1);
        if (a == QLatin1String("regserver"))
            return registerServer(library, programFile(arguments)) ? 0 : 1;
        if (a == QLatin1String("unregserver"))
            return unregisterServer(library, programFile(arguments)) ? 0 : 1;
    }
    // No registration argument was found, so the caller goes on to serve normally.
    return std::nullopt;
}

} // namespace automation
