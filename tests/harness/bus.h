#pragma once
// A private session bus for one test: its own dbus-daemon with its own
// services folder, so servers are registered and activated as on a real
// desktop without touching the user's bus. Programs started from the test
// (and the servers the bus starts) inherit its address.

#include "platform/automation/clientbus.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <vector>

struct DBusConnection;

namespace harness {

class PrivateBus {
public:
    // What the bus and the servers it starts get of a window system: the
    // offscreen platform, or none at all (no display, no platform chosen),
    // as for a server the bus starts outside a desktop session, or a
    // DISPLAY that names an X server that does not answer (see
    // unreachableDisplay) and no platform chosen, as a variable left from
    // a closed session.
    enum class Display { Offscreen, None, Unreachable };

    explicit PrivateBus(Display display = Display::Offscreen);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool ok() const { return ok_; }
    QString address() const { return address_; }
    QString servicesFolder() const;
    QString folder() const { return dir_.path(); }

    // A connection of this process to the bus (one per call of name), for
    // plain D-Bus calls.
    QDBusConnection connection(const QString& name = QStringLiteral("test"));
    // An automation client's connection to the bus (one per name): each
    // name is a client process of its own to the servers.
    std::shared_ptr<automation::ClientBus> client(const QString& name = QStringLiteral("test"));

    // Makes the bus read its services folder again (after --regserver).
    void reloadServices();
    // Ends the bus daemon: every connection to it is lost.
    void stop();
    // Ends every other process connected to the bus (the servers it
    // started) and waits until they have gone. A test calls it before the
    // lines its servers use go away: a server that outlived its line would
    // open it again by its link, and the kernel may by then have given that
    // pseudo-terminal's name to another test's line.
    void endServices();

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList connections_;
    std::map<QString, std::shared_ptr<automation::ClientBus>> clients_;
    QByteArray oldAddress_;
    QByteArray oldDataHome_;
    bool ok_ = false;
};

// A client of the bus that never answers: it reads nothing while the test
// runs, as a hung process would. Afterwards the calls that reached it can
// be counted.
class SilentConnection {
public:
    explicit SilentConnection(const QString& address);
    ~SilentConnection();
    SilentConnection(const SilentConnection&) = delete;
    SilentConnection& operator=(const SilentConnection&) = delete;

    QString uniqueName() const { return uniqueName_; }
    // Reads what arrived so far: the senders of the calls of this member.
    QStringList callersOf(const QString& member);

private:
    DBusConnection* connection_ = nullptr;
    QString uniqueName_;
    std::vector<std::pair<QString, QString>> calls_; // member, sender
};

// A temporary program folder holding a copy of a built program, its
// settings and definition files, and its ports.
class ProgramFolder {
public:
    ProgramFolder();
    // When the running test has failed, the tail of every log below "Logs"
    // goes to standard error before the folder is removed: a failure that
    // comes only under load can then still be read.
    ~ProgramFolder();
    QString path() const { return dir_.path(); }
    // Copies the executable into the folder; returns the copy's path.
    QString install(const QString& builtExecutable);
    QString file(const QString& name) const { return dir_.filePath(name); }
    void write(const QString& name, const QByteArray& content);
    QByteArray read(const QString& name) const;
    // Runs the copied program with --regserver (and waits for it).
    bool registerProgram(const QString& executable, PrivateBus& bus);

private:
    QTemporaryDir dir_;
};

// A DISPLAY value (":<n>") whose X server surely does not answer: neither
// its socket file, nor its abstract socket, nor its TCP port on this machine
// is listening. The same value for the whole test run.
QByteArray unreachableDisplay();

// Runs a program to its end with the bus's environment (with Display::None,
// without a display or a window platform; with Display::Unreachable, with
// only the unreachable DISPLAY); returns its output.
struct RunResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
RunResult runProgram(const QString& program, const QStringList& arguments, int timeoutMs = 30000,
                     PrivateBus::Display display = PrivateBus::Display::Offscreen);

// Waits, serving events, until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

// True while a process with this id exists.
bool processAlive(qint64 pid);

} // namespace harness
