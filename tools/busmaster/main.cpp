// The busreply demo on a private bus: acts as the loading program (stages
// the strength results of frame 120 in clsHX, creates busreply.Connector,
// starts the data flow and puts tank values and a draught), then reads them
// as an outside Modbus RTU master (libmodbus) on the other end of the line.
//
//   busmaster --folder PROGRAMFOLDER [--questions N]
//
// The line is a pseudo-terminal cable whose one end is linked as COM1 of
// the program folder.
#include "platform/automation/proxy.h"
#include "tests/harness/pty.h"
#include "tests/harness/ptylink.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <modbus.h>

using automation::Variant;

namespace {

void serve(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int deviceAt = args.indexOf(QStringLiteral("--folder"));
    const int questionsAt = args.indexOf(QStringLiteral("--questions"));
    if (deviceAt < 0 || deviceAt + 1 >= args.size()) {
        std::fprintf(stderr, "usage: busmaster --folder PROGRAMFOLDER [--questions N]\n");
        return 2;
    }
    const int questions = questionsAt > 0 && questionsAt + 1 < args.size() ? args[questionsAt + 1].toInt() : 3;

    harness::PtyLink line;
    if (!harness::linkPort(args[deviceAt + 1], 1, line.pathA())) {
        std::fprintf(stderr, "cannot link COM1\n");
        return 1;
    }
    try {
        auto hx = automation::Proxy::create(QStringLiteral("clsHX"));
        hx->call(QStringLiteral("StagePoint"), {Variant(int32_t(7)), Variant(QStringLiteral("120")), Variant(-1234.4),
                                               Variant(-56789.6), Variant(-85.4), Variant(42.6)});
        auto connector = automation::Proxy::create(QStringLiteral("busreply.Connector"));
        auto online = connector->get(QStringLiteral("GetOnlineObj")).toObject();
        online->call(QStringLiteral("StartOnline"));
        online->put(QStringLiteral("Ullage"), Variant(117.25), {Variant(int32_t(1001))});
        online->put(QStringLiteral("Density"), Variant(51.25), {Variant(int32_t(1001))});
        online->put(QStringLiteral("DraftFore"), Variant(8.5));

        modbus_t* ctx = modbus_new_rtu(line.pathB().toLocal8Bit().constData(), 9600, 'N', 8, 1);
        modbus_set_slave(ctx, 1);
        modbus_set_response_timeout(ctx, 1, 0);
        if (!ctx || modbus_connect(ctx) != 0) {
            std::fprintf(stderr, "cannot open the master's end of the line\n");
            return 1;
        }
        for (int i = 1; i <= questions; ++i) {
            serve(200); // busreply serves the client calls meanwhile
            uint16_t tanks[3] = {};
            uint16_t strength[4] = {};
            const int a = modbus_read_registers(ctx, 100, 3, tanks);
            const int b = modbus_read_input_registers(ctx, 10, 4, strength);
            std::printf("question %d: holding 100-102 %s", i, a == 3 ? "" : "no reply");
            if (a == 3)
                std::printf("ullage/0.5=%u density/0.5=%u draught fore/0.01=%u", tanks[0], tanks[1], tanks[2]);
            std::printf("\n            input 10-13 %s", b == 4 ? "" : "no reply");
            if (b == 4)
                std::printf("sf=%d bm/10=%d sfperc=%d bmperc=%d", int16_t(strength[0]), int16_t(strength[1]),
                            int16_t(strength[2]), int16_t(strength[3]));
            std::printf("\n");
            std::fflush(stdout);
        }
        modbus_close(ctx);
        modbus_free(ctx);
        online->call(QStringLiteral("StopOnline"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "busmaster: %s\n", e.what());
        return 1;
    }
    return 0;
}
