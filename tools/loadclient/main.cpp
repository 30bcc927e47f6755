// A small stand-in for the loading program, for the demo: it creates the
// online server's Connector, starts the data flow, stores the sea-water
// density and the values the loading program sends back, and prints the
// tanks, draughts, trim and list after every NewData for a few cycles; then
// it stops the data flow and lets go of the server.
//
//   loadclient [--cycles N]
#include "platform/automation/proxy.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using automation::Variant;

namespace {

QString number(const Variant& v, const char* pattern)
{
    const double d = v.toDouble();
    return d >= 1.0e18 ? QStringLiteral("-") : runtime::formatNumber(d, QString::fromLatin1(pattern));
}

void printCycle(automation::Dispatch& online, int cycle)
{
    std::printf("\n--- NewData %d ---\n", cycle);
    std::printf("%-8s %9s %9s %8s %9s  %s\n", "CompID", "Ullage", "Innage", "Temp", "cm/h", "status");
    const int32_t count = online.get(QStringLiteral("IndexCount")).toInt32();
    for (int32_t i = 1; i <= count; ++i) {
        const Variant id(online.get(QStringLiteral("GetCompID"), {Variant(i)}).toInt32());
        auto get = [&](const char* member) { return online.get(QString::fromLatin1(member), {id}); };
        const bool ullage = get("ExistUllage").toBool();
        const bool innage = get("ExistInnage").toBool();
        const bool temp = get("ExistTempAverage").toBool();
        const QString status = get("ErrorUllage").toBool() || get("ErrorInnage").toBool()
            ? (get("ErrorUllage").toBool() ? get("ErrorDescUllage") : get("ErrorDescInnage")).toString()
            : QStringLiteral("ok");
        std::printf("%-8d %9s %9s %8s %9s  %s\n", id.toInt32(),
                    qPrintable(ullage ? number(get("Ullage"), "0.000") : QStringLiteral("")),
                    qPrintable(innage ? number(get("Innage"), "0.000") : QStringLiteral("")),
                    qPrintable(temp ? number(get("TempAverage"), "0.0") : QStringLiteral("")),
                    qPrintable(get("ExistLevelRate").toBool() ? number(get("LevelRate"), "0.00") : QStringLiteral("")),
                    qPrintable(status));
    }
    std::printf("Draught fore %s  aft %s  stb %s  port %s  trim %s  list %s\n",
                qPrintable(number(online.get(QStringLiteral("DraftFore")), "0.00")),
                qPrintable(number(online.get(QStringLiteral("DraftAft")), "0.00")),
                qPrintable(number(online.get(QStringLiteral("DraftStb")), "0.00")),
                qPrintable(number(online.get(QStringLiteral("DraftPort")), "0.00")),
                qPrintable(number(online.get(QStringLiteral("Trim")), "0.00")),
                qPrintable(number(online.get(QStringLiteral("List")), "0.00")));
    std::fflush(stdout);
}

// The water-column draughts divide by the sea-water density of common-data key 1.
void storeSeaWaterDensity(automation::Dispatch& online, double density)
{
    const int32_t last = online.get(QStringLiteral("CommonDataIndexMax")).toInt32();
    for (int32_t i = 1; i <= last; ++i) {
        if (online.get(QStringLiteral("CommonDataType"), {Variant(i)}).toInt32() == 1)
            online.put(QStringLiteral("CommonDataValue"), Variant(density), {Variant(i)});
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int cycles = args.indexOf(QStringLiteral("--cycles")) > 0
        ? args.value(args.indexOf(QStringLiteral("--cycles")) + 1).toInt()
        : 5;
    try {
        auto connector = automation::Proxy::create(QStringLiteral("Gaugeway.Connector"));
        auto online = std::dynamic_pointer_cast<automation::Proxy>(connector->get(QStringLiteral("GetOnlineObj")).toObject());
        // Events can come while a call waits for its answer: the handler only
        // counts them, and the values are read between calls.
        int events = 0;
        int seen = 0;
        online->onEvent(QStringLiteral("NewData"), [&](const std::vector<Variant>&) { ++events; });
        QTimer reader;
        QObject::connect(&reader, &QTimer::timeout, [&] {
            if (events == 0 || seen >= cycles)
                return;
            events = 0;
            printCycle(*online, ++seen);
            if (seen == cycles)
                QCoreApplication::quit();
        });
        reader.start(20);
        std::printf("Starting the online server ...\n");
        online->call(QStringLiteral("StartOnline"));
        storeSeaWaterDensity(*online, 1.025);
        // What the loading program sends back to the automation system.
        online->put(QStringLiteral("GM"), Variant(1.85));
        online->put(QStringLiteral("MaxBM"), Variant(412.0));
        online->put(QStringLiteral("MaxSF"), Variant(37.0));
        QTimer::singleShot(120000, &app, [] { QCoreApplication::exit(2); });
        const int code = seen >= cycles ? 0 : app.exec();
        std::printf("\nStopping the online server.\n");
        online->call(QStringLiteral("StopOnline"));
        if (online->get(QStringLiteral("error")).toBool())
            std::printf("Last server error: %s\n", qPrintable(online->get(QStringLiteral("ErrorDescription")).toString()));
        online.reset();
        connector.reset();
        return code;
    } catch (const runtime::Error& e) {
        std::fprintf(stderr, "loadclient: %s\n", e.what());
        return 1;
    }
}
