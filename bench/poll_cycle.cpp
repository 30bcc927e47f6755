// The poll cycle of regpollServer against a slave that answers at once:
// 20 read questions with SleepTime 10 ms. Two figures, both measured in one
// run:
//   - the cycle time divided by the waits that the protocol itself
//     prescribes for it, 20 x (25 ms quiet time + 10 ms pause);
//   - the server's processor time per cycle divided by the cycle's wall time.
#include "bench/regpoll_rig.h"
#include "platform/automation/proxy.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Questions = 20;
constexpr int SleepTime = 10;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 40;

    bench::RegpollRig rig(Questions, SleepTime);
    if (!rig.ready())
        return 1;

    QDBusConnection connection = rig.bus.connection();
    auto connector = automation::Proxy::create(QStringLiteral("Gaugeway.Connector"), rig.bus.client());
    auto online = std::dynamic_pointer_cast<automation::Proxy>(connector->get(QStringLiteral("GetOnlineObj")).toObject());
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> stamps;
    online->onEvent(QStringLiteral("NewData"), [&](const std::vector<automation::Variant>&) {
        stamps.push_back(clock.nsecsElapsed());
    });
    online->call(QStringLiteral("StartOnline"));
    const qint64 pid = connection.interface()->servicePid(QStringLiteral("org.automation.gaugeway.connector")).value();

    const int warmUp = 3;
    harness::waitUntil([&] { return static_cast<int>(stamps.size()) >= warmUp; }, 60000);
    const double cpuStart = bench::processorSeconds(pid);
    const std::size_t first = stamps.size() - 1;
    harness::waitUntil([&] { return stamps.size() >= first + 1 + static_cast<std::size_t>(cycles); }, 600000);
    const double cpuEnd = bench::processorSeconds(pid);
    online->call(QStringLiteral("StopOnline"));

    std::vector<double> intervals;
    for (std::size_t i = first + 1; i < stamps.size(); ++i)
        intervals.push_back(static_cast<double>(stamps[i] - stamps[i - 1]) / 1e6);
    const double wall = static_cast<double>(stamps.back() - stamps[first]) / 1e9;
    std::sort(intervals.begin(), intervals.end());
    const double median = intervals[intervals.size() / 2];
    const double prescribed = Questions * (25.0 + SleepTime);
    std::printf("cycles measured:               %zu\n", intervals.size());
    std::printf("cycle time (median):           %.1f ms\n", median);
    std::printf("prescribed waits per cycle:    %.1f ms\n", prescribed);
    std::printf("cycle time / prescribed waits: %.3f\n", median / prescribed);
    std::printf("server processor time / wall:  %.2f %%\n", 100.0 * (cpuEnd - cpuStart) / wall);
    return 0;
}
