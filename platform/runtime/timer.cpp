#include "platform/runtime/timer.h"

namespace runtime {

FormTimer::FormTimer(QObject* parent)
    : QObject(parent)
{
    // Never early: a coarse timer may tick up to 5 % before its interval,
    // and a reply time-out that falls due early loses a reply that came in
    // time.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!enabled_ || interval_ <= 0)
            return;
        if (handler_)
            handler_();
        emit tick();
    });
}

void FormTimer::setInterval(int milliseconds)
{
    interval_ = milliseconds;
    apply();
}

void FormTimer::setEnabled(bool enabled)
{
    enabled_ = enabled;
    apply();
}

void FormTimer::apply()
{
    if (enabled_ && interval_ > 0)
        timer_.start(interval_);
    else
        timer_.stop();
}

} // namespace runtime
