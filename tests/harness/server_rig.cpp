/*
 * Builds and drives one server under test. The constructor installs the program and its tank file
 * in a private folder, links port 1 and registers the program on the private bus. start then
 * connects a single client through the connector object and counts its NewData events. The free
 * helpers reshape settings files, list refused port settings, compare a log with failed port
 * switches and measure a process's processor use from /proc.
 */
#include "tests/harness/server_rig.h"

#include "platform/automation/wire.h"
#include "tests/harness/pty.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace harness {

namespace {
const QString ConnectorProgId = QStringLiteral("Gaugeway.Connector");
}

ServerRig::ServerRig(const QString& builtProgram, const QByteArray& sdfile, const QString& portDevice)
{
    clock.start();
    // With no bus or no device there is nothing to link, so ok_ stays false and the rest of the
    // setup is skipped.
    if (!bus.ok() || portDevice.isEmpty())
        return;
    program = folder.install(builtProgram);
    folder.write(QStringLiteral("Sdfile.1"), sdfile);
    // ok_ needs both the COM1 link and the registration.
    ok_ = linkPort(folder.path(), 1, portDevice) && folder.registerProgram(program, bus);
}

void ServerRig::start(const QString& settingsFile, const QByteArray& settings)
{
    folder.write(settingsFile, settings);
    start();
}

void ServerRig::start()
{
    // The client is made once. Later starts, restarts included, reuse it and its handler, so
    // cycles and newDataAt keep counting across them.
    if (!online) {
        connector = automation::Proxy::create(ConnectorProgId, bus.client());
        online = std::dynamic_pointer_cast<automation::Proxy>(connector->get(QStringLiteral("GetOnlineObj")).toObject());
        online->onEvent(QStringLiteral("NewData"), [this](const std::vector<automation::Variant>&) {
            newDataAt.push_back(clock.nsecsElapsed());
            ++cycles;
        });
    }
    online->call(QStringLiteral("StartOnline"));
}

void ServerRig::restart(const QString& settingsFile, const QByteArray& settings)
{
    if (online)
        online->call(QStringLiteral("StopOnline"));
    start(settingsFile, settings);
}

std::string ServerRig::startEachRefusedPort(const QString& settingsFile, const QByteArray& settings)
{
    std::string differs;
    // Each refused setting goes through a full stop and start. The error flag must be set and the
    // text must equal the table's, or a line describing the mismatch is added.
    for (const RefusedPort& c : refusedPorts()) {
        restart(settingsFile, withPort(settings, c.baud, c.port));
        const bool error = online->get(QStringLiteral("error")).toBool();
        const QString text = online->get(QStringLiteral("ErrorDescription")).toString();
        if (!error || text != c.description)
            differs += std::string("port ") + c.port + " at " + c.baud + ": error " + (error ? "True" : "False") + ", \""
                     + text.toStdString() + "\"\n";
    }
    return differs;
}

std::string failedSwitchesDiffer(const QString& log, int alternate)
{
    // Every other count must equal the number of failed switches. Two time-outs are logged per
    // switch, so 6 time-outs for 3 switches. There is one missing-port report for the alternate
    // and one reopening of port 1 beyond the start's own.
    const qsizetype attempts = log.count(QStringLiteral("Error by: MSComm, Section: SwitchCommPort"));
    const qsizetype counts[] = {
        log.count(QStringLiteral("TIMEOUT #")) / 2,
        log.count(QStringLiteral("Action: The comport selected: Com%1, does not exist").arg(alternate)),
        log.count(QStringLiteral("Opening comport # 1")) - 1, // the start's own, then one per way back
    };
    std::string differs;
    for (const qsizetype n : counts) {
        if (n != attempts)
            differs += std::to_string(attempts) + " failed switches, but " + std::to_string(n) + "; ";
    }
    if (log.contains(QStringLiteral("wasn't open")) || log.contains(QStringLiteral("Program error")))
        differs += "reports of a closed port";
    return differs;
}

QByteArray withPort(const QByteArray& settings, const char* baud, const char* port)
{
    QList<QByteArray> lines = settings.split('\n');
    qsizetype first = 0;
    // Leading '#' lines are skipped, so the baud rate and the port are the first two lines after
    // them; with fewer lines the text is returned unchanged.
    while (first < lines.size() && lines[first].startsWith('#'))
        ++first;
    if (first + 1 < lines.size()) {
        lines[first] = baud;
        lines[first + 1] = port;
    }
    return lines.join('\n');
}

const std::vector<RefusedPort>& refusedPorts()
{
    // Built on first use: four port numbers at 9600 and three baud values on port 1, seven cases
    // in all.
    static const std::vector<RefusedPort> table = [] {
        const QString tail = QStringLiteral(" refused: the port stays closed until a start with good settings");
        std::vector<RefusedPort> t;
        for (const char* port : {"0", "-1", "256", "70000"})
            t.push_back({"9600", port, QStringLiteral("Com port \"%1\"").arg(QLatin1String(port)) + tail});
        for (const char* baud : {"fast", "0", "12345"})
            t.push_back({baud, "1", QStringLiteral("Comport settings \"%1,N,8,1\"").arg(QLatin1String(baud)) + tail});
        return t;
    }();
    return table;
}

bool ServerRig::waitCycles(int count, int timeoutMs)
{
    // The extra one skips the cycle under way: with cycles at 5 and count 2, the wait ends at 8.
    const int target = cycles + count + 1;
    return waitUntil([&] { return cycles >= target; }, timeoutMs);
}

automation::Variant ServerRig::tank(const char* member, int32_t compId)
{
    return online->get(QString::fromLatin1(member), {automation::Variant(compId)});
}

QString ServerRig::log() const
{
    return QString::fromUtf8(folder.read(QStringLiteral("Logs/%1.log").arg(QFileInfo(program).fileName())));
}

PtyLink& ServerRig::newLine()
{
    return *lines_.emplace_back(std::make_unique<PtyLink>());
}

qint64 ServerRig::serverPid()
{
    const auto reply = bus.connection().interface()->servicePid(automation::wire::busNameForProgId(ConnectorProgId));
    // Asks the bus daemon which process owns the connector's bus name; with no owner the reply is
    // invalid and 0 is returned.
    return reply.isValid() ? static_cast<qint64>(reply.value()) : 0;
}

double processorSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // utime and stime are the 14th and 15th fields; the name in parentheses
    // before them may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Clock ticks become seconds through the system's tick rate: at 100 ticks a second, 250 ticks
    // give 2.5 s.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double processorShare(qint64 pid, int ms)
{
    QElapsedTimer wall;
    const double before = processorSeconds(pid);
    wall.start();
    // The condition never holds, so this only lets ms milliseconds pass. The wall clock measures
    // the real span, so 0.5 s of processor time over 1 s gives 0.5.
    waitUntil([] { return false; }, ms);
    return (processorSeconds(pid) - before) / (static_cast<double>(wall.nsecsElapsed()) / 1e9);
}

} // namespace harness
