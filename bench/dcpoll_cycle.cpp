// The poll cycle of dcpollServer against the DC2000 simulator pacing its
// replies at 9600 baud: 20 read requests of 5 tanks and 4 write requests of
// 5 tanks, SleepTime 10 ms. Two figures, both measured in one run:
//   - the cycle time divided by what the line and the protocol prescribe for
//     it: the reply characters at 10 bits each and one SleepTime a request;
//   - the server's processor time per cycle divided by the cycle's wall time.
#include "bench/cycle_figures.h"
#include "tests/tools/sim_process.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int ReadRequests = 20;
constexpr int WriteRequests = 4;
constexpr int TanksPerRequest = 5;
constexpr int SleepTime = 10;
constexpr int Baud = 9600;
// A read reply: "$22 ", the length field, the tank range, the fields, a
// blank, the checksum and CR LF.
constexpr int ReplyCharacters = 4 + 3 + 6 + 8 * TanksPerRequest + 1 + 4 + 2;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 20;

    // Read request r asks tanks 10r+1 to 10r+5 (the gap keeps requests
    // apart); the write requests send the volumes of the first tanks.
    QByteArray sdfile;
    QByteArray simConfig;
    for (int r = 0; r < ReadRequests; ++r)
        for (int i = 1; i <= TanksPerRequest; ++i) {
            const int tank = 10 * r + i;
            sdfile += QStringLiteral("\"Tank %1\":1:T%1:DC2000:22:%1:0:1:0:UN:0:0:%1:0\r\n").arg(tank).toUtf8();
            simConfig += QStringLiteral("value 22 %1 %2.000 0.010 1.000 20.000\n").arg(tank).arg(5 + i).toUtf8();
        }
    for (int r = 0; r < WriteRequests; ++r)
        for (int i = 1; i <= TanksPerRequest; ++i)
            sdfile += QStringLiteral("\"Tank %1\":1:T%1:DC2000:25:%1:0:1:0:vo:0:0:%1:0\r\n").arg(10 * r + i).toUtf8();
    simtest::Config config(simConfig.constData());
    simtest::Simulator sim({QStringLiteral("--config"), config.path(), QStringLiteral("--baud"), QString::number(Baud)});
    harness::ServerRig rig(QStringLiteral(DCPOLL_SERVER), sdfile, sim.path());
    if (!rig.ok()) {
        std::fprintf(stderr, "cannot set up the simulator, the bus or the server\n");
        return 1;
    }
    rig.folder.write(QStringLiteral("norcontrol.ini"),
                     QStringLiteral("9600\n1\n8\n1\nN\n1000\n1\n1\nFalse\nFalse\n%1\nFalse\nFalse\nFalse\nFalse\n-1\n1\n")
                         .arg(SleepTime)
                         .toUtf8());
    return bench::reportCycles(rig, cycles,
                               ReadRequests * ReplyCharacters * 10.0 * 1000.0 / Baud
                                   + (ReadRequests + WriteRequests) * SleepTime);
}
