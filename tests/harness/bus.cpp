/*
 * Runs one private dbus-daemon per test and gives the test its own connections to it. The
 * constructor writes a session config into a temporary folder and points this process's
 * environment at the new bus, and the destructor restores that environment. Before the daemon is
 * stopped, the destructor drops the clients, ends the processes it activated and disconnects the
 * named Qt connections. The file also copies programs into temporary folders, runs them and
 * reports log tails on failure. Polling helpers wait on processes while Qt events keep being
 * served.
 */
#include "tests/harness/bus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <set>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <dbus/dbus.h>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {

namespace {

// This process's environment without a display or a window platform, as
// outside a desktop session, or with only a display that does not answer.
QProcessEnvironment environmentFor(PrivateBus::Display display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // All three are removed first so that a child chooses no platform itself; Unreachable then
    // adds back DISPLAY alone.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    if (display == PrivateBus::Display::Unreachable)
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(unreachableDisplay()));
    return environment;
}

// The local ports listening for TCP (IPv4 and IPv6).
std::set<int> listeningTcpPorts()
{
    std::set<int> ports;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            // "sl local_address rem_address st ...": address:port in hex, state 0A listens.
            const QList<QByteArray> fields = line.simplified().split(' ');
            // Field 3 is the socket state; the header line has "st" there and the empty last line
            // has too few fields, so neither counts.
            if (fields.size() > 3 && fields[3] == "0A")
                ports.insert(fields[1].mid(fields[1].lastIndexOf(':') + 1).toInt(nullptr, 16));
        }
    }
    return ports;
}

} // namespace

PrivateBus::PrivateBus(Display display)
{
    // With no temporary folder there is nowhere for the socket, and ok_ stays false.
    if (!dir_.isValid())
        return;
    const QString socket = dir_.filePath(QStringLiteral("bus"));
    address_ = QStringLiteral("unix:path=") + socket;
    // The services folder must exist before the daemon reads the servicedir named in the config.
    QDir().mkpath(servicesFolder());
    const QString config = dir_.filePath(QStringLiteral("session.conf"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return;
    // The config listens on the socket in the temporary folder, activates services from
    // servicesFolder(), and lets any connection own any name and send anywhere.
    f.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>%1</listen>
  <servicedir>%2</servicedir>
  <limit name="service_start_timeout">15000</limit>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                .arg(address_, servicesFolder())
                .toUtf8());
    f.close();

    // The previous values are kept so that the destructor can restore them; a null XDG_DATA_HOME
    // means it was unset.
    oldAddress_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    oldDataHome_ = qgetenv("XDG_DATA_HOME");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    qputenv("XDG_DATA_HOME", dir_.filePath(QStringLiteral("data")).toUtf8());
    // Set on this process, so children inherit it unless environmentFor strips it for another
    // Display.
    qputenv("QT_QPA_PLATFORM", "offscreen");

    if (display != Display::Offscreen)
        daemon_.setProcessEnvironment(environmentFor(display));
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // The daemon prints its address once it accepts connections; the
    // socket file alone exists a moment before that.
    daemon_.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                          QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon_.start();
    if (!daemon_.waitForStarted(10000))
        return;
    QByteArray printed;
    // ok_ becomes true only if a full address line arrives within 10 s and the socket file exists;
    // output is gathered across reads because a line can arrive in pieces.
    ok_ = waitUntil(
        [&] {
            daemon_.waitForReadyRead(50);
            printed += daemon_.readAllStandardOutput();
            return printed.contains('\n');
        },
        10000)
        && QFileInfo::exists(socket);
}

PrivateBus::~PrivateBus()
{
    // Clients are dropped first so that their connections close while the daemon still runs.
    clients_.clear();
    // This must run before stop(), because it asks the daemon which processes are connected.
    endServices();
    for (const QString& name : connections_)
        QDBusConnection::disconnectFromBus(name);
    stop();
    qputenv("DBUS_SESSION_BUS_ADDRESS", oldAddress_);
    if (oldDataHome_.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldDataHome_);
}

void PrivateBus::endServices()
{
    if (daemon_.state() == QProcess::NotRunning)
        return;
    // A named connection of its own; connection() records it, so the destructor disconnects it
    // too.
    QDBusConnectionInterface* names = connection(QStringLiteral("endServices")).interface();
    if (!names)
        return;
    std::vector<qint64> pids;
    // Only unique names (":…") are used, so each connection is seen once whatever well-known names
    // it also owns.
    for (const QString& name : names->registeredServiceNames().value()) {
        if (!name.startsWith(QLatin1Char(':')))
            continue;
        const qint64 pid = names->servicePid(name).value();
        // This process and the daemon are kept off the list, and a process with several
        // connections is signalled once.
        if (pid > 0 && pid != QCoreApplication::applicationPid() && pid != daemon_.processId()
            && std::find(pids.begin(), pids.end(), pid) == pids.end())
            pids.push_back(pid);
    }
    const auto allGone = [&] {
        return std::none_of(pids.begin(), pids.end(), [](qint64 pid) { return processAlive(pid); });
    };
    // SIGTERM first with 5 s to exit, then SIGKILL with 2 s more for any process still left.
    for (const qint64 pid : pids)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    if (waitUntil(allGone, 5000))
        return;
    for (const qint64 pid : pids)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    waitUntil(allGone, 2000);
}

void PrivateBus::stop()
{
    if (daemon_.state() == QProcess::NotRunning)
        return;
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000))
        daemon_.kill();
    daemon_.waitForFinished(2000);
}

QString PrivateBus::servicesFolder() const
{
    return dir_.filePath(QStringLiteral("data/dbus-1/services"));
}

QDBusConnection PrivateBus::connection(const QString& name)
{
    // The temporary folder's path makes the Qt connection name unique per bus, e.g.
    // "test@/tmp/abc", so two buses in one process never share a connection by name.
    const QString unique = name + QLatin1Char('@') + dir_.path();
    // Each name is recorded once; the destructor disconnects every recorded name.
    if (!connections_.contains(unique))
        connections_ << unique;
    return QDBusConnection::connectToBus(address_, unique);
}

std::shared_ptr<automation::ClientBus> PrivateBus::client(const QString& name)
{
    // operator[] inserts an empty pointer on first use, so connect runs only for a new name, or
    // again if an earlier connect returned null.
    std::shared_ptr<automation::ClientBus>& c = clients_[name];
    if (!c)
        c = automation::ClientBus::connect(address_);
    return c;
}

void PrivateBus::reloadServices()
{
    QDBusConnection c = connection(QStringLiteral("reload"));
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("ReloadConfig"));
    // ReloadConfig makes the daemon read its servicedir again; call() waits for the reply.
    c.call(call);
}

SilentConnection::SilentConnection(const QString& address)
{
    DBusError error;
    dbus_error_init(&error);
    // A private connection is never shared with other libdbus users, so its queue holds only what
    // reaches this object; dbus_bus_register sends Hello and yields the unique name, which stays
    // empty on failure.
    connection_ = dbus_connection_open_private(address.toUtf8().constData(), &error);
    if (connection_ && dbus_bus_register(connection_, &error))
        uniqueName_ = QString::fromUtf8(dbus_bus_get_unique_name(connection_));
    dbus_error_free(&error);
}

SilentConnection::~SilentConnection()
{
    if (!connection_)
        return;
    dbus_connection_close(connection_);
    // A private connection has to be closed before its last reference is dropped.
    dbus_connection_unref(connection_);
}

QStringList SilentConnection::callersOf(const QString& member)
{
    if (connection_) {
        // A timeout of 0 only moves the data that is already there; the loop pops every message
        // queued so far and stops once the queue is empty or the connection is lost.
        while (dbus_connection_read_write(connection_, 0)) {
            DBusMessage* message = dbus_connection_pop_message(connection_);
            if (!message)
                break;
            // Calls are kept in calls_ and never answered, so results add up across calls and
            // senders wait until their own timeout.
            if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL)
                calls_.emplace_back(QString::fromUtf8(dbus_message_get_member(message)),
                                    QString::fromUtf8(dbus_message_get_sender(message)));
            dbus_message_unref(message);
        }
    }
    QStringList out;
    for (const auto& [m, sender] : calls_)
        if (m == member)
            out << sender;
    return out;
}

ProgramFolder::ProgramFolder() = default;

ProgramFolder::~ProgramFolder()
{
    if (!::testing::Test::HasFailure())
        return;
    constexpr qsizetype TailLines = 150;
    const QDir logs(dir_.filePath(QStringLiteral("Logs")));
    for (const QFileInfo& file : logs.entryInfoList(QDir::Files, QDir::Name)) {
        QFile f(file.filePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = f.readAll().split('\n');
        // Keeps the last 150 entries, e.g. 400 lines print from index 250 and 90 lines print
        // whole.
        const qsizetype first = std::max<qsizetype>(0, lines.size() - TailLines);
        std::fprintf(stderr, "--- last lines of %s ---\n", qPrintable(file.fileName()));
        for (qsizetype i = first; i < lines.size(); ++i)
            std::fprintf(stderr, "%s\n", lines[i].trimmed().constData());
    }
}

QString ProgramFolder::install(const QString& builtExecutable)
{
    const QString target = dir_.filePath(QFileInfo(builtExecutable).fileName());
    // The old copy is removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(target);
    QFile::copy(builtExecutable, target);
    // The permissions are copied so that the copy keeps its execute bits.
    QFile::setPermissions(target, QFile::permissions(builtExecutable));
    return target;
}

void ProgramFolder::write(const QString& name, const QByteArray& content)
{
    const QString path = dir_.filePath(name);
    // Names may contain subfolders, so the parent folders are made first; an open that fails
    // writes nothing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

QByteArray ProgramFolder::read(const QString& name) const
{
    QFile f(dir_.filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool ProgramFolder::registerProgram(const QString& executable, PrivateBus& bus)
{
    const RunResult r = runProgram(executable, {QStringLiteral("--regserver")});
    // The bus reloads even when registration fails, and only the exit code decides the result.
    bus.reloadServices();
    return r.exitCode == 0;
}

RunResult runProgram(const QString& program, const QStringList& arguments, int timeoutMs, PrivateBus::Display display)
{
    QProcess p;
    // Offscreen inherits this process's environment, which PrivateBus has already pointed at its
    // bus.
    if (display != PrivateBus::Display::Offscreen)
        p.setProcessEnvironment(environmentFor(display));
    p.start(program, arguments);
    RunResult r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
    }
    // A crash or the kill after a timeout gives -1, since exitCode() only has meaning for a normal
    // exit.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QByteArray unreachableDisplay()
{
    // The value is computed once per process, so every test in the run gets the same display.
    static const QByteArray name = [] {
        // An X server listens on the socket file /tmp/.X11-unix/X<n>, on the
        // abstract socket of that name, and maybe on TCP port 6000 + n,
        // which libxcb tries when the sockets fail.
        const QByteArray sockets = [] {
            QFile f(QStringLiteral("/proc/net/unix"));
            // /proc/net/unix ends each line with the socket's path, and an abstract name as
            // "@path", so matching "path\n" covers both kinds.
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const std::set<int> ports = listeningTcpPorts();
        // The search counts up from 4700 to the first free number; if X4700 is taken in any of the
        // three ways, ":4701" is tried, with port 10701 for TCP.
        for (int n = 4700;; ++n) {
            const QByteArray socket = "/tmp/.X11-unix/X" + QByteArray::number(n);
            if (!QFileInfo::exists(QString::fromLatin1(socket)) && !sockets.contains(socket + '\n')
                && !ports.count(6000 + n))
                return ':' + QByteArray::number(n);
        }
    }();
    return name;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is checked before the deadline, so one that holds at expiry still counts; the
    // loop with a condition that is always false serves as a delay that keeps handling events.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

bool processAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    // Reap it if it is our own child that ended.
    int status = 0;
    ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    // Signal 0 checks only whether the pid exists.
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray s = stat.readAll();
        // The command name in stat is in parentheses and may itself contain ')', so the last ')'
        // is used; in "12 (x) Z …" the state letter sits two places after it.
        const int close = s.lastIndexOf(')');
        if (close > 0 && s.size() > close + 2 && s.at(close + 2) == 'Z')
            return false; // a zombie has ended
    }
    return true;
}

} // namespace harness
