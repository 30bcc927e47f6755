#pragma once
// The form timer: it ticks every Interval milliseconds while Enabled, never
// sooner; an Interval of 0 never ticks. Setting the interval of a running timer
// starts its period again.

#include <QObject>
#include <QTimer>
#include <functional>

namespace runtime {

class FormTimer : public QObject {
    Q_OBJECT
public:
    explicit FormTimer(QObject* parent = nullptr);

    int interval() const { return interval_; }
    void setInterval(int milliseconds);
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Milliseconds until the next tick; -1 while the timer does not run.
    int remainingTime() const { return enabled_ && interval_ > 0 ? timer_.remainingTime() : -1; }

    // The tick handler; runs on the owning thread between other work or
    // inside a message-pumping wait.
    void onTick(std::function<void()> handler) { handler_ = std::move(handler); }

signals:
    void tick();

private:
    void apply();

    QTimer timer_;
    int interval_ = 0;
    bool enabled_ = false;
    std::function<void()> handler_;
};

} // namespace runtime
