// Round trip of a property get through the automation layer, against two
// floors over the same private bus: org.freedesktop.DBus.Peer.Ping to the
// same server process (no arguments, answered inside libdbus), and the bare
// floor: the same Invoke message (i q a(qv) -> (qv) a(qv)) sent by a plain
// libdbus client with dbus_connection_send_with_reply_and_block to a plain
// libdbus server that answers it with a constant. All are measured in one
// run, interleaved, and compared by their medians.
//
//   automation_call [CALLS] [all|get|ping|bare]
//
// A single kind runs only that call, for a profiler (the instructions of a
// call are the difference between two runs of different lengths).
#include "platform/automation/proxy.h"
#include "tests/harness/bus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <dbus/dbus.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

double median(std::vector<qint64>& v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return static_cast<double>(v[v.size() / 2]);
}

// The bare client: its own connection, no main loop, blocking calls.
class BareClient {
public:
    explicit BareClient(const QString& address)
    {
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_connection_open_private(address.toUtf8().constData(), &error);
        if (connection_ && !dbus_bus_register(connection_, &error)) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
            connection_ = nullptr;
        }
        dbus_error_free(&error);
    }
    ~BareClient()
    {
        if (connection_) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
    }
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;

    bool ok() const { return connection_ != nullptr; }

    // Invoke(dispId, 2, []) and the Double in the result; NaN on failure.
    double get(const char* service, int32_t dispId)
    {
        DBusMessage* call = dbus_message_new_method_call(service, "/Thing/1", "org.automation.Dispatch", "Invoke");
        const dbus_uint16_t kinds = 2;
        DBusMessageIter out;
        DBusMessageIter list;
        dbus_message_iter_init_append(call, &out);
        dbus_message_iter_append_basic(&out, DBUS_TYPE_INT32, &dispId);
        dbus_message_iter_append_basic(&out, DBUS_TYPE_UINT16, &kinds);
        dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "(qv)", &list);
        dbus_message_iter_close_container(&out, &list);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, call, 25000, nullptr);
        dbus_message_unref(call);
        if (!reply)
            return std::numeric_limits<double>::quiet_NaN();
        double value = std::numeric_limits<double>::quiet_NaN();
        DBusMessageIter in;
        DBusMessageIter result;
        DBusMessageIter payload;
        if (dbus_message_iter_init(reply, &in) && dbus_message_iter_get_arg_type(&in) == DBUS_TYPE_STRUCT) {
            dbus_message_iter_recurse(&in, &result);
            dbus_message_iter_next(&result);
            if (dbus_message_iter_get_arg_type(&result) == DBUS_TYPE_VARIANT) {
                dbus_message_iter_recurse(&result, &payload);
                if (dbus_message_iter_get_arg_type(&payload) == DBUS_TYPE_DOUBLE)
                    dbus_message_iter_get_basic(&payload, &value);
            }
        }
        dbus_message_unref(reply);
        return value;
    }

private:
    DBusConnection* connection_ = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::atoi(argv[1]) : 20000;
    const char* only = argc > 2 ? argv[2] : "all";
    const bool all = std::strcmp(only, "all") == 0;
    const bool doGet = all || std::strcmp(only, "get") == 0;
    const bool doPing = all || std::strcmp(only, "ping") == 0;
    const bool doBare = all || std::strcmp(only, "bare") == 0;
    if (calls <= 0 || !(doGet || doPing || doBare)) {
        std::fprintf(stderr, "usage: automation_call [CALLS] [all|get|ping|bare]\n");
        return 2;
    }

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

    QProcess bareServer;
    QByteArray bareName;
    BareClient bare(bus.address());
    if (doBare) {
        bareServer.start(QStringLiteral(BARE_SERVER), QStringList());
        if (!bareServer.waitForReadyRead(20000) || !bare.ok()) {
            std::fprintf(stderr, "cannot start the bare server\n");
            return 1;
        }
        bareName = bareServer.readLine().trimmed();
    }

    std::vector<qint64> getTimes, pingTimes, bareTimes;
    getTimes.reserve(calls);
    pingTimes.reserve(calls);
    bareTimes.reserve(calls);
    QElapsedTimer clock;
    bool failed = false;
    for (int i = 0; i < calls + 500 && !failed; ++i) { // the first 500 of each warm up
        const bool counted = i >= 500;
        if (doGet) {
            std::vector<automation::Variant> none;
            clock.start();
            const double value = thing->invokeId(dispId, automation::PropertyGet, none).toDouble();
            const qint64 get = clock.nsecsElapsed();
            failed |= value != 1.5;
            if (counted)
                getTimes.push_back(get);
        }
        if (doPing) {
            clock.start();
            // The proxy's own connection and way of waiting, so that both
            // calls wait alike.
            automation::MessagePtr reply = client->call(
                automation::MessagePtr(dbus_message_new_method_call(service.constData(), "/",
                                                                    "org.freedesktop.DBus.Peer", "Ping")),
                25000);
            const qint64 pong = clock.nsecsElapsed();
            failed |= !reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN;
            if (counted)
                pingTimes.push_back(pong);
        }
        if (doBare) {
            clock.start();
            const double value = bare.get(bareName.constData(), dispId);
            const qint64 floor = clock.nsecsElapsed();
            failed |= value != 1.5;
            if (counted)
                bareTimes.push_back(floor);
        }
    }
    // The bare server ends with its bus (so that a profiler sees its end).
    thing.reset();
    bus.stop();
    bareServer.waitForFinished(5000);
    if (failed) {
        std::fprintf(stderr, "a call failed\n");
        return 1;
    }
    const double g = median(getTimes) / 1000.0;
    const double p = median(pingTimes) / 1000.0;
    const double b = median(bareTimes) / 1000.0;
    std::printf("calls each:          %d\n", calls);
    if (doGet)
        std::printf("property get median: %.1f us\n", g);
    if (doPing)
        std::printf("Peer.Ping median:    %.1f us\n", p);
    if (doGet && doPing)
        std::printf("ratio:               %.3f\n", g / p);
    if (doBare)
        std::printf("bare floor median:   %.1f us\n", b);
    if (doGet && doBare)
        std::printf("get / bare floor: %.3f\n", g / b);
    return 0;
}
