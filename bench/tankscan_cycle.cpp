// The poll cycle of tankscanServer against the Saab simulator answering at
// 9600 baud: 10 V blocks of 10 tanks, 5 M blocks of 5, the ship block and 3
// write blocks, SleepTime 10 ms. Two figures, both measured in one run:
//   - the cycle time divided by what the line and the protocol prescribe
//     for it: the reply characters at 10 bits each and a pause per block;
//   - the server's processor time divided by the wall time.
#include "bench/cycle_figures.h"
#include "servers/tankscan/blocks.h"
#include "tests/tools/sim_process.h"

#include <QCoreApplication>
#include <cstdlib>

namespace {

constexpr int VBlocks = 10, VRows = 10;
constexpr int MBlocks = 5, MRows = 5;
constexpr int WriteBlocks = 3, WriteRows = 10;
constexpr int ShipRows = 3;
constexpr int SleepTime = 10;
constexpr int Baud = 9600;

QByteArray row(int tank, const char* definition, int position, const char* code)
{
    return QStringLiteral("\"Tank %1\":1:T%1:SA:%2:%3:0:1:0:%4:0:0:%1:0\r\n")
        .arg(tank)
        .arg(QLatin1String(definition))
        .arg(position)
        .arg(QLatin1String(code))
        .toUtf8();
}

// Blocks of one letter told apart by their second letter: "VA", "VB", ...;
// "va", "vb", ... for write blocks.
QByteArray blocksOf(char letter, int blocks, int rows, const char* code, int firstTank)
{
    QByteArray text;
    for (int b = 0; b < blocks; ++b) {
        const char definition[] = {letter, static_cast<char>((letter >= 'a' ? 'a' : 'A') + b), 0};
        for (int r = 0; r < rows; ++r)
            text += row(firstTank + b * rows + r, definition, r + 1, code);
    }
    return text;
}

QByteArray sdfile()
{
    QByteArray text = blocksOf('V', VBlocks, VRows, "UN", 1) + blocksOf('M', MBlocks, MRows, "VO", 1);
    const char* ship[ShipRows] = {"DF", "DA", "TR"};
    for (int s = 0; s < ShipRows; ++s)
        text += row(1000 + s, "SD", s + 1, ship[s]);
    return text + blocksOf('v', WriteBlocks, WriteRows, "we", 1);
}

// The reply characters at 10 bits each and a pause after every block.
double prescribedMs()
{
    const int characters = VBlocks * *tankscan::replyLength('V', VRows) + MBlocks * *tankscan::replyLength('M', MRows)
        + *tankscan::replyLength('S', ShipRows);
    const int blocks = VBlocks + MBlocks + 1 + WriteBlocks;
    return characters * 10.0 * 1000 / Baud + blocks * SleepTime;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 20;

    simtest::Simulator sim({QStringLiteral("--baud"), QString::number(Baud)});
    harness::ServerRig rig(QStringLiteral(TANKSCAN_SERVER), sdfile(), sim.path());
    if (!rig.ok()) {
        std::fprintf(stderr, "cannot set up the simulator, the bus or the server\n");
        return 1;
    }
    rig.folder.write(QStringLiteral("saab.ini"),
                     QStringLiteral("9600\n1\n8\n1\nN\n1000\n10\n1\nFalse\nFalse\n%1\nFalse\nFalse\nFalse\nFalse\nFalse\n")
                         .arg(SleepTime)
                         .toUtf8());
    const int result = bench::reportCycles(rig, cycles, prescribedMs());
    std::printf("simulator: %s\n", sim.command("counts").c_str());
    return result;
}
