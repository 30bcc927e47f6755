/*
 * Estimates each tank's level rate with an alpha-beta filter over its level readings.
 * CalcAllLevelRates walks tanks 1 to TankCount through CalcLevelRate, which picks the first level
 * slot that exists and is not writable, turns the stored rate into units per second, runs the
 * filter and stores the result back. sampleTime gives times that the filter can tell from its
 * first-sample mark.
 */
#include "core/core.h"

#include "platform/runtime/numbers.h"
#include "platform/runtime/wait.h"

#include <ctime>

namespace core {

void Core::AlphaBeta_filter(double x, double& xEst, double& vEst, double& tLast, double tNow, double alpha, double beta)
{
    if (tLast == 0) { // first sample
        xEst = x;
        vEst = 0;
        tLast = tNow;
        return;
    }
    const double dt = tNow - tLast;
    if (!(dt > 0))
        return; // no new sample, or a clock that went back: nothing changes
    // Defaults: alpha 0.3 gives beta 0.09/1.7, about 0.053. Example: xEst 10, vEst 0, dt 2, x 11
    // gives r 1, xEst 10.3 and vEst about 0.026.
    if (alpha == 0)
        alpha = 0.3;
    if (beta == 0)
        beta = alpha * alpha / (2 - alpha);
    const double xPred = xEst + vEst * dt;
    const double r = x - xPred;
    tLast = tNow;
    xEst = xPred + alpha * r;
    vEst = vEst + beta * r / dt;
}

void Core::CalcLevelRate(int16_t index)
{
    TankRecord& t = tankAt(index);
    if (!t.ComputeLevelRate)
        return;
    double level = 0;
    bool ullage = false;
    if (t.CorrectedInnage.Exist && !t.CorrectedInnage.Writable) {
        level = t.CorrectedInnage.Value;
    } else if (t.Innage.Exist && !t.Innage.Writable) {
        level = t.Innage.Value;
    } else if (t.CorrectedUllage.Exist && !t.CorrectedUllage.Writable) {
        level = t.CorrectedUllage.Value;
        ullage = true;
    } else if (t.Ullage.Exist && !t.Ullage.Writable) {
        level = t.Ullage.Value;
        ullage = true;
    }
    // The rate is kept between cycles in LevelRate.Value, per hour times 100.
    double rate = t.LevelRate.Value / 360000;
    // The filter runs on the ullage reading, whose change has the opposite sign to the stored
    // rate, so the rate is negated going in and again coming out.
    if (ullage)
        rate = -rate;
    AlphaBeta_filter(level, t.FilteredLevel, rate, t.LastSampleTime, t.SampleTime, 0, 0);
    t.LevelRate.Value = rate * 360000;
    if (ullage)
        t.LevelRate.Value = -t.LevelRate.Value;
    t.LevelRate.Exist = true;
    WriteLog(t.Tag + QStringLiteral(":LRcalculated: ") + runtime::numberText(t.LevelRate.Value), 4);
}

void Core::CalcAllLevelRates()
{
    const int16_t count = state.TankCount;
    // Index 0 is never a tank; tankAt raises error 9 if TankCount passes the table's end.
    for (int16_t i = 1; i <= count; ++i)
        CalcLevelRate(i);
}

double Core::sampleTime()
{
    // A monotonic clock: it never jumps and never wraps in a ship's lifetime.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The added second keeps every time above 0, which AlphaBeta_filter takes to mean no earlier
    // sample.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 + 1.0;
}

void Core::Wait(int32_t milliseconds)
{
    runtime::wait(milliseconds);
}

} // namespace core
