// regpollServer polling a slave that answers at once, for a set number of
// cycles, with two clients that each read every tank at every NewData. The
// server's resident memory, open descriptors and threads are printed at the
// start, once a minute and at the end: after the first minute they should
// not grow.
//   soak [cycles]   (default 1000 cycles of 8 questions, about 4 minutes)
#include "bench/cycle_figures.h"
#include "bench/regpoll_rig.h"
#include "platform/automation/proxy.h"
#include "platform/runtime/error.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Questions = 8;
constexpr int SleepTime = 1;

struct Figures {
    long rssKb;
    long descriptors;
    long threads;
};

Figures figuresOf(qint64 pid)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    return {bench::statusField(pid, "VmRSS"), static_cast<long>(fds.entryList(QDir::Files | QDir::System).size()),
            bench::statusField(pid, "Threads")};
}

void print(const char* when, long cycles, double seconds, const Figures& f)
{
    std::printf("%-8s cycle %6ld  %7.1f s  resident %7ld kB  descriptors %4ld  threads %3ld\n", when, cycles, seconds,
                f.rssKb, f.descriptors, f.threads);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long cycles = argc > 1 ? std::atol(argv[1]) : 1000;

    bench::RegpollRig rig(Questions, SleepTime);
    if (!rig.ready())
        return 1;

    // Two client processes as the server sees them: a connection each.
    // Each holds its Connector, as a client does for as long as it uses the server.
    struct Client {
        automation::DispatchPtr connector;
        std::shared_ptr<automation::Proxy> online;
        long reads = 0;
        long errors = 0;
    };
    Client clients[2];
    long events = 0;
    for (int c = 0; c < 2; ++c) {
        clients[c].connector = automation::Proxy::create(QStringLiteral("Gaugeway.Connector"),
                                                         rig.server.bus.client(QStringLiteral("client%1").arg(c)));
        clients[c].online = std::dynamic_pointer_cast<automation::Proxy>(
            clients[c].connector->get(QStringLiteral("GetOnlineObj")).toObject());
    }
    for (int c = 0; c < 2; ++c) {
        Client& client = clients[c];
        client.online->onEvent(QStringLiteral("NewData"), [&client, &events, c](const std::vector<automation::Variant>&) {
            if (c == 0)
                ++events;
            for (int32_t compId = 1; compId <= Questions; ++compId) {
                try {
                    client.online->get(QStringLiteral("Ullage"), {automation::Variant(compId)});
                    ++client.reads;
                } catch (const runtime::Error& e) {
                    ++client.errors;
                    if (client.errors == 1)
                        std::fprintf(stderr, "client %d: error %d %s\n", c, e.number(), e.description().toUtf8().constData());
                }
            }
        });
    }
    clients[0].online->call(QStringLiteral("StartOnline"));
    const qint64 pid = rig.server.serverPid();

    harness::waitUntil([&] { return events >= 3; }, 60000);
    QElapsedTimer clock;
    clock.start();
    const long first = events;
    const Figures start = figuresOf(pid);
    print("start", 0, 0, start);
    qint64 nextMinute = 60000;
    while (events - first < cycles) {
        const long seen = events;
        if (!harness::waitUntil([&] { return events != seen || clock.elapsed() >= nextMinute; }, 30000)) {
            std::fprintf(stderr, "the server stopped sending NewData after %ld cycles (state %s, slave questions %d)\n",
                         events - first, bench::statusText(pid, "State").constData(), rig.slave->requests());
            const QList<QByteArray> log = rig.server.folder.read(QStringLiteral("Logs/regpollServer.log")).split('\n');
            for (qsizetype i = std::max<qsizetype>(0, log.size() - 30); i < log.size(); ++i)
                std::fprintf(stderr, "  %s\n", log[i].constData());
            return 1;
        }
        if (clock.elapsed() >= nextMinute) {
            print("minute", events - first, clock.elapsed() / 1000.0, figuresOf(pid));
            nextMinute += 60000;
        }
    }
    const Figures end = figuresOf(pid);
    print("end", events - first, clock.elapsed() / 1000.0, end);
    clients[0].online->call(QStringLiteral("StopOnline"));
    std::printf("reads by the clients: %ld and %ld, failed reads: %ld and %ld\n", clients[0].reads, clients[1].reads,
                clients[0].errors, clients[1].errors);
    std::printf("growth start to end: resident %+ld kB, descriptors %+ld, threads %+ld\n", end.rssKb - start.rssKb,
                end.descriptors - start.descriptors, end.threads - start.threads);
    return 0;
}
