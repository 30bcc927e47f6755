#pragma once
// An online server program as the end-to-end tests and the benchmarks run
// it: a copy in a program folder of its own with its tank definition file
// and its port 1 linked to a device (a simulator's line, one end of a pty
// cable), registered on a private bus, and one client that starts it and
// counts its NewData events.
//
//   harness::ServerRig rig(QStringLiteral(SERVER), sdfile, sim.path());
//   ASSERT_TRUE(rig.ok());
//   rig.start(QStringLiteral("saab.ini"), settings);
//   ASSERT_TRUE(rig.waitCycles(2));
//   rig.tank("Ullage", 1001);

#include "platform/automation/proxy.h"
#include "tests/harness/bus.h"
#include "tests/harness/ptylink.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace harness {

class ServerRig {
public:
    ServerRig(const QString& builtProgram, const QByteArray& sdfile, const QString& portDevice);
    // Ends the server before its line goes (see PrivateBus::endServices).
    ~ServerRig() { bus.endServices(); }
    ServerRig(const ServerRig&) = delete;
    ServerRig& operator=(const ServerRig&) = delete;

    // False when the bus, the port link or the registration failed.
    bool ok() const { return ok_; }

    // Writes the settings file, connects the client (once) and calls
    // StartOnline; without a file, the settings already in the folder serve.
    void start(const QString& settingsFile, const QByteArray& settings);
    void start();
    // Starts the server again with this settings file, after a stop when a
    // client has started it before.
    void restart(const QString& settingsFile, const QByteArray& settings);
    // Starts the server once with each of refusedPorts() put into the
    // settings; returns how the client's error flag and text differed from
    // the refusal of each, empty when they never did.
    std::string startEachRefusedPort(const QString& settingsFile, const QByteArray& settings);

    // Waits for `count` whole cycles after this call: the cycle under way,
    // or one whose NewData is still on its way, does not count.
    bool waitCycles(int count, int timeoutMs = 10000);

    // A tank member by CompID, read through the client.
    automation::Variant tank(const char* member, int32_t compId);
    // The server's log file ("Logs/<program>.log").
    QString log() const;
    // The server process the bus started; 0 before the first start.
    qint64 serverPid();
    // A further line for the server (another port, a replacement), kept
    // until the server has ended.
    PtyLink& newLine();

    PrivateBus bus;
    ProgramFolder folder;
    QString program; // the copy in the folder
    std::shared_ptr<automation::Proxy> connector;
    std::shared_ptr<automation::Proxy> online;
    int cycles = 0;               // NewData events so far
    std::vector<qint64> newDataAt; // when each came, ns on `clock`
    QElapsedTimer clock;

private:
    bool ok_ = false;
    std::vector<std::unique_ptr<PtyLink>> lines_;
};

// A settings file of an online server with its first two values, the baud
// rate and the port number, put in.
QByteArray withPort(const QByteArray& settings, const char* baud, const char* port);

// Port settings that the serial control refuses, with the ErrorDescription
// that clients then read.
struct RefusedPort {
    const char* baud;
    const char* port;
    QString description;
};
const std::vector<RefusedPort>& refusedPorts();

// How a stopped server's log differs from failed switches to port
// `alternate` at every second time-out, each reported once and followed by
// the way back to port 1, without reports of a closed port; empty when it
// does not.
std::string failedSwitchesDiffer(const QString& log, int alternate);

// The processor time (user + system) a process has used, in seconds; 0 when
// it is gone.
double processorSeconds(qint64 pid);

// A process's share of one processor over the next `ms` milliseconds: what
// it costs the ship's computer, whatever else loads this one.
double processorShare(qint64 pid, int ms);

} // namespace harness
