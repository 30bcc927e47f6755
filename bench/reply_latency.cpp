// busreply's answer time on a line paced at 9600 baud: a libmodbus master
// reads 10 registers again and again; the round trip (median) is divided by
// its floor, question 8.33 ms + 25 ms quiet time + reply 26.04 ms = 59.4 ms.
// A strength row makes every answer wait for the hand-over of the loading
// program's results (the stand-in's SetTallybox into the results store) and
// the read-back of its point, as on a ship.
#include "platform/automation/proxy.h"
#include "tests/harness/bus.h"
#include "tests/harness/modbus_master.h"
#include "tests/harness/ptylink.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int questions = argc > 1 ? std::atoi(argv[1]) : 40;
    qputenv("QT_QPA_PLATFORM", "offscreen");

    harness::PtyLink line; // outlives the bus, which ends the server first
    harness::PrivateBus bus;
    harness::ProgramFolder folder;
    line.setBaud(9600);
    const QString server = folder.install(QStringLiteral(BUSREPLY_SERVER));
    QByteArray sdfile;
    for (int r = 0; r < 10; ++r)
        sdfile += QStringLiteral("\"Tank %1\":0:T%1:BUSREPLY:3:1:%2:0.01:0:un:0:0:%3:0\r\n").arg(r + 1).arg(100 + r).arg(r + 1).toUtf8();
    sdfile += "\"Frame 120\":0:FR120:BUSREPLY:4:1:10:1:0:sf:0:0:20:0\r\n";
    folder.write(QStringLiteral("Sdfile.1"), sdfile);
    folder.write(QStringLiteral("busreply.ini"),
                 QByteArrayLiteral("9600\n1\n8\n1\nN\n5000\n1\n1\nFalse\nFalse\n0\nFalse\nFalse\nFalse\nFalse\n-1\n1\n"));
    harness::linkPort(folder.path(), 1, line.pathA());
    if (!bus.ok() || !folder.registerProgram(server, bus)
        || !folder.registerProgram(folder.install(QStringLiteral(TALLYBOX)), bus)
        || !folder.registerProgram(folder.install(QStringLiteral(HXSTANDIN)), bus)) {
        std::fprintf(stderr, "cannot set up the bus or the server\n");
        return 1;
    }
    auto hx = automation::Proxy::create(QStringLiteral("clsHX"), bus.client());
    hx->call(QStringLiteral("StagePoint"), {automation::Variant(int32_t(7)), automation::Variant(QStringLiteral("120")),
                                            automation::Variant(-1234.4), automation::Variant(0.0),
                                            automation::Variant(0.0), automation::Variant(0.0)});
    auto connector = automation::Proxy::create(QStringLiteral("busreply.Connector"), bus.client());
    auto online = connector->get(QStringLiteral("GetOnlineObj")).toObject();
    online->call(QStringLiteral("StartOnline"));
    for (int32_t id = 1; id <= 10; ++id)
        online->put(QStringLiteral("Ullage"), automation::Variant(1.0 * id), {automation::Variant(id)});

    ModbusMaster master(line.pathB(), 1, 2000);
    harness::waitUntil([&] { return master.read(100, 10).has_value(); }, 10000);
    std::vector<double> trips;
    QElapsedTimer clock;
    for (int i = 0; i < questions; ++i) {
        clock.start();
        if (!master.read(100, 10))
            continue;
        trips.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    const int handOvers = int(hx->get(QStringLiteral("SetTallyboxCalls")).toDouble());
    online->call(QStringLiteral("StopOnline"));
    if (trips.empty()) {
        std::fprintf(stderr, "no question was answered\n");
        return 1;
    }
    std::sort(trips.begin(), trips.end());
    const double floor = 8 * 10 / 9.6 + 25.0 + 25 * 10 / 9.6;
    const double median = trips[trips.size() / 2];
    std::printf("questions answered:        %zu of %d\n", trips.size(), questions);
    std::printf("results handed over:       %d times\n", handOvers);
    std::printf("round trip (median):       %.1f ms\n", median);
    std::printf("floor (8.33 + 25 + 26.04): %.1f ms\n", floor);
    std::printf("round trip / floor:        %.3f\n", median / floor);
    return 0;
}
