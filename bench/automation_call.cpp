// Round trip of a property get through the automation layer, against the
// bus's own floor: org.freedesktop.DBus.Peer.Ping to the same server process.
// Both are measured in one run, interleaved, and compared by their medians.
#include "platform/automation/proxy.h"
#include "tests/harness/bus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <dbus/dbus.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<qint64>& v)
{
    std::sort(v.begin(), v.end());
    return static_cast<double>(v[v.size() / 2]);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::atoi(argv[1]) : 20000;

    harness::PrivateBus bus;
    harness::ProgramFolder folder;
    const QString server = folder.install(QStringLiteral(AUTOTEST_SERVER));
    if (!bus.ok() || !folder.registerProgram(server, bus)) {
        std::fprintf(stderr, "cannot start the private bus or register the server\n");
        return 1;
    }
    std::shared_ptr<automation::ClientBus> client = bus.client();
    auto thing = automation::Proxy::create(QStringLiteral("AutoTest.Thing"), client);
    thing->put(QStringLiteral("Value"), automation::Variant(1.5));
    const int32_t dispId = thing->dispIdOf(QStringLiteral("Value"));
    const QByteArray service = thing->service().toUtf8();

    std::vector<qint64> getTimes, pingTimes;
    getTimes.reserve(calls);
    pingTimes.reserve(calls);
    QElapsedTimer clock;
    for (int i = 0; i < calls + 500; ++i) { // the first 500 of each warm up
        std::vector<automation::Variant> none;
        clock.start();
        const double value = thing->invokeId(dispId, automation::PropertyGet, none).toDouble();
        const qint64 get = clock.nsecsElapsed();
        clock.start();
        // The proxy's own connection and way of waiting, so that both calls
        // wait alike.
        automation::MessagePtr reply = client->call(
            automation::MessagePtr(dbus_message_new_method_call(service.constData(), "/", "org.freedesktop.DBus.Peer",
                                                                "Ping")),
            25000);
        const qint64 pong = clock.nsecsElapsed();
        if (value != 1.5 || !reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            std::fprintf(stderr, "a call failed\n");
            return 1;
        }
        if (i >= 500) {
            getTimes.push_back(get);
            pingTimes.push_back(pong);
        }
    }
    const double g = median(getTimes) / 1000.0;
    const double p = median(pingTimes) / 1000.0;
    std::printf("calls each:          %d\n", calls);
    std::printf("property get median: %.1f us\n", g);
    std::printf("Peer.Ping median:    %.1f us\n", p);
    std::printf("ratio:               %.3f\n", g / p);
    return 0;
}
