/*
 * Pumps the event loop until a shared pause timer falls due, or, in waitReadable, until a
 * descriptor is readable or a private timer falls due. wait clears the shared flag and restarts
 * the single-shot timer, so a nested wait re-arms it, and the outer loop ends once the flag is
 * set.
 */
#include "platform/runtime/wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

namespace runtime {

namespace {

// The one pause timer of the process, manual reset: once due it stays
// signalled until the next wait arms it again.
struct PauseTimer {
    QTimer timer;
    bool signalled = true;

    PauseTimer()
    {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] { signalled = true; });
    }
};

PauseTimer& pauseTimer()
{
    // Allocated and never deleted, so no destructor runs on the timer at process exit.
    static PauseTimer* t = new PauseTimer; // lives as long as the process
    return *t;
}

} // namespace

void wait(int32_t milliseconds)
{
    PauseTimer& t = pauseTimer();
    t.signalled = false;
    // Negative times count as 0, which still needs one pass of the loop before the timer fires.
    t.timer.start(milliseconds > 0 ? milliseconds : 0);
    while (!t.signalled)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool waitReadable(int descriptor, int32_t milliseconds)
{
    if (descriptor < 0) {
        wait(milliseconds);
        return false;
    }
    bool readable = false;
    bool due = false;
    QSocketNotifier notifier(descriptor, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        readable = true;
        // Disabling stops further activations for the rest of this wait.
        notifier.setEnabled(false);
    });
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] { due = true; });
    timer.start(milliseconds > 0 ? milliseconds : 0);
    while (!readable && !due)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // When the timer is due as well by the time the loop checks, the result is false.
    return readable && !due;
}

void doEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace runtime
