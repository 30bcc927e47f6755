#pragma once
// A serial cable between two programs that each open a device path: two
// pseudo-terminal pairs whose master ends a thread joins. Bytes pass both
// ways unchanged unless a test asks the cable to drop or spoil them.

#include "tests/harness/pty.h"

#include <QByteArray>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace harness {

class PtyLink {
public:
    PtyLink();
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // The device of each end: A for the program under test, B for its peer.
    QString pathA() const { return a_.slavePath(); }
    QString pathB() const { return b_.slavePath(); }

    // Bytes from B to A (the peer's answers) pass through this function
    // first; an empty function passes them unchanged.
    void setAnswerFilter(std::function<QByteArray(const QByteArray&)> filter);
    // Paces the bytes both ways at this many baud (10 bits a character), as
    // a real line would; 0 (the default) passes them at once.
    void setBaud(int baud) { baud_ = baud; }
    // Drops everything from A to B while set (a silent peer).
    void setSilent(bool silent) { silent_ = silent; }
    // Closes end A's master: the program on A sees its line hang up (an
    // adapter pulled out, the far end of a line closed). Nothing passes
    // from then on.
    void hangUpA();

    // Everything that passed from A to B so far (what the program sent).
    QByteArray sentByA();

private:
    void run();

    PtyPair a_;
    PtyPair b_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::atomic<bool> hangUp_{false};
    std::atomic<bool> hungUp_{false};
    std::atomic<int> baud_{0};
    std::mutex mutex_;
    std::function<QByteArray(const QByteArray&)> filter_;
    QByteArray sent_;
    std::thread thread_;
};

} // namespace harness
