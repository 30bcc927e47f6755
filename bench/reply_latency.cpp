// busreply's answer time on a line paced at 9600 baud: a libmodbus master
// reads 10 registers again and again; the round trip (median) is divided by
// its floor, question 8.33 ms + 25 ms quiet time + reply 26.04 ms = 59.4 ms.
// A strength row makes every answer wait for the hand-over of the loading
// program's results (the stand-in's SetTallybox, which hands every staged
// point over to the results store) and the read-back of the used points,
// as on a ship.
//
// The main figure: 10 tank registers with one used strength point. For
// information: 20 used strength points and a question for 10 of their
// registers, so that every answer also reads HasSF.
#include "platform/automation/proxy.h"
#include "tests/harness/bus.h"
#include "tests/harness/modbus_master.h"
#include "tests/harness/ptylink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

struct Setup {
    int strengthPoints;  // frames 1 to n at points 1 to n, "sf" at input register f - 1
    bool askStrength;    // the question reads input registers 0 to 9, else holding 100 to 109
};

struct Figure {
    std::size_t answered = 0;
    int handOvers = 0;
    double median = 0;
};

std::optional<Figure> measure(const Setup& setup, int questions)
{
    harness::PtyLink line; // outlives the bus, which ends the server first
    harness::PrivateBus bus;
    harness::ProgramFolder folder;
    line.setBaud(9600);
    const QString server = folder.install(QStringLiteral(BUSREPLY_SERVER));
    QByteArray sdfile;
    for (int r = 0; r < 10; ++r)
        sdfile += QStringLiteral("\"Tank %1\":0:T%1:BUSREPLY:3:1:%2:0.01:0:un:0:0:%3:0\r\n").arg(r + 1).arg(100 + r).arg(r + 1).toUtf8();
    for (int f = 1; f <= setup.strengthPoints; ++f)
        sdfile += QStringLiteral("\"Frame %1\":0:FR%1:BUSREPLY:4:1:%2:1:0:sf:0:0:%3:0\r\n").arg(f).arg(f - 1).arg(20 + f).toUtf8();
    folder.write(QStringLiteral("Sdfile.1"), sdfile);
    folder.write(QStringLiteral("busreply.ini"),
                 QByteArrayLiteral("9600\n1\n8\n1\nN\n5000\n1\n1\nFalse\nFalse\n0\nFalse\nFalse\nFalse\nFalse\n-1\n1\n"));
    harness::linkPort(folder.path(), 1, line.pathA());
    if (!bus.ok() || !folder.registerProgram(server, bus)
        || !folder.registerProgram(folder.install(QStringLiteral(TALLYBOX)), bus)
        || !folder.registerProgram(folder.install(QStringLiteral(HXSTANDIN)), bus)) {
        std::fprintf(stderr, "cannot set up the bus or the server\n");
        return std::nullopt;
    }
    auto hx = automation::Proxy::create(QStringLiteral("clsHX"), bus.client());
    for (int f = 1; f <= setup.strengthPoints; ++f)
        hx->call(QStringLiteral("StagePoint"),
                 {automation::Variant(int32_t(f)), automation::Variant(QString::number(f)),
                  automation::Variant(-100.4 * f), automation::Variant(0.0), automation::Variant(0.0),
                  automation::Variant(0.0)});
    auto connector = automation::Proxy::create(QStringLiteral("busreply.Connector"), bus.client());
    auto online = connector->get(QStringLiteral("GetOnlineObj")).toObject();
    online->call(QStringLiteral("StartOnline"));
    for (int32_t id = 1; id <= 10; ++id)
        online->put(QStringLiteral("Ullage"), automation::Variant(1.0 * id), {automation::Variant(id)});

    ModbusMaster master(line.pathB(), 1, 2000);
    const int first = setup.askStrength ? 0 : 100;
    const auto ask = [&] { return master.read(first, 10, setup.askStrength); };
    harness::waitUntil([&] { return ask().has_value(); }, 10000);
    std::vector<double> trips;
    QElapsedTimer clock;
    for (int i = 0; i < questions; ++i) {
        clock.start();
        if (!ask())
            continue;
        trips.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    Figure figure;
    figure.handOvers = int(hx->get(QStringLiteral("SetTallyboxCalls")).toDouble());
    online->call(QStringLiteral("StopOnline"));
    if (trips.empty()) {
        std::fprintf(stderr, "no question was answered\n");
        return std::nullopt;
    }
    std::sort(trips.begin(), trips.end());
    figure.answered = trips.size();
    figure.median = trips[trips.size() / 2];
    return figure;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int questions = argc > 1 ? std::atoi(argv[1]) : 40;
    qputenv("QT_QPA_PLATFORM", "offscreen");

    const double floor = 8 * 10 / 9.6 + 25.0 + 25 * 10 / 9.6;
    const std::optional<Figure> main = measure({1, false}, questions);
    if (!main)
        return 1;
    std::printf("10 tank registers, 1 used strength point, the hand-over before every answer:\n");
    std::printf("  questions answered:        %zu of %d\n", main->answered, questions);
    std::printf("  results handed over:       %d times\n", main->handOvers);
    std::printf("  round trip (median):       %.1f ms\n", main->median);
    std::printf("  floor (8.33 + 25 + 26.04): %.1f ms\n", floor);
    std::printf("  round trip / floor:        %.3f\n", main->median / floor);

    const std::optional<Figure> info = measure({20, true}, questions);
    if (!info)
        return 1;
    std::printf("for information: 20 used strength points, 10 strength registers asked (HasSF read):\n");
    std::printf("  questions answered:        %zu of %d\n", info->answered, questions);
    std::printf("  round trip (median):       %.1f ms\n", info->median);
    std::printf("  round trip / floor:        %.3f\n", info->median / floor);

    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average:                %s", load.readLine().constData());
    return 0;
}
