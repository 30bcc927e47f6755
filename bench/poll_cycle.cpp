// The poll cycle of regpollServer against a slave that answers at once:
// 20 read questions with SleepTime 10 ms. Two figures, both measured in one
// run:
//   - the cycle time divided by the waits that the protocol itself
//     prescribes for it, 20 x (25 ms quiet time + 10 ms pause);
//   - the server's processor time per cycle divided by the cycle's wall time.
#include "bench/cycle_figures.h"
#include "bench/regpoll_rig.h"

#include <QCoreApplication>
#include <cstdlib>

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
    return bench::reportCycles(rig.server, cycles, Questions * (25.0 + SleepTime));
}
