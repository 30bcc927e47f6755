#pragma once
// What the cycle benchmarks measure of a server on a harness::ServerRig: the
// median time from one NewData to the next, and the server's processor time
// over the same run divided by its wall time. And what /proc tells of the
// server process besides.

#include "tests/harness/server_rig.h"

#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

struct CycleFigures {
    std::size_t cycles = 0; // measured intervals; 0 when the server never got going
    double medianMs = 0;
    double processorShare = 0; // processor seconds per wall second
};

// Starts the server (its settings already in the folder), lets `warmUp`
// cycles pass, measures `cycles` more and stops it.
inline CycleFigures measureCycles(harness::ServerRig& rig, int cycles, int warmUp = 3)
{
    rig.start();
    const qint64 pid = rig.serverPid();
    if (!harness::waitUntil([&] { return rig.cycles >= warmUp; }, 60000))
        return {};
    const std::size_t first = rig.newDataAt.size() - 1;
    const double cpuStart = harness::processorSeconds(pid);
    const qint64 wallStart = rig.clock.nsecsElapsed();
    harness::waitUntil([&] { return rig.newDataAt.size() >= first + 1 + static_cast<std::size_t>(cycles); }, 600000);
    const double cpuEnd = harness::processorSeconds(pid);
    const qint64 wallEnd = rig.clock.nsecsElapsed();
    rig.online->call(QStringLiteral("StopOnline"));

    std::vector<double> intervals;
    for (std::size_t i = first + 1; i < rig.newDataAt.size(); ++i)
        intervals.push_back(static_cast<double>(rig.newDataAt[i] - rig.newDataAt[i - 1]) / 1e6);
    if (intervals.empty())
        return {};
    std::sort(intervals.begin(), intervals.end());
    return {intervals.size(), intervals[intervals.size() / 2],
            (cpuEnd - cpuStart) / (static_cast<double>(wallEnd - wallStart) / 1e9)};
}

// The figures against the waits the protocol prescribes for one cycle, and
// the machine's load while they were taken.
inline void printCycleFigures(const CycleFigures& f, double prescribedMs)
{
    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray loadText = load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : QByteArray("?");
    std::printf("cycles measured:               %zu\n", f.cycles);
    std::printf("cycle time (median):           %.1f ms\n", f.medianMs);
    std::printf("prescribed waits per cycle:    %.1f ms\n", prescribedMs);
    std::printf("cycle time / prescribed waits: %.3f\n", f.medianMs / prescribedMs);
    std::printf("server processor time / wall:  %.2f %%\n", 100.0 * f.processorShare);
    std::printf("load average:                  %s\n", loadText.constData());
}

// Measures the cycles and prints the figures; the bench's exit code.
inline int reportCycles(harness::ServerRig& rig, int cycles, double prescribedMs)
{
    const CycleFigures figures = measureCycles(rig, cycles);
    if (figures.cycles == 0) {
        std::fprintf(stderr, "the server did not poll\n");
        return 1;
    }
    printCycleFigures(figures, prescribedMs);
    return 0;
}

// A field of /proc/<pid>/status ("State", "VmRSS", "Threads"): its text,
// empty when the process is gone, or its number.
inline QByteArray statusText(qint64 pid, const char* name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed();
    return {};
}

inline long statusField(qint64 pid, const char* name)
{
    const QByteArray text = statusText(pid, name);
    return text.isEmpty() ? -1 : text.split(' ').value(0).toLong();
}

} // namespace bench
