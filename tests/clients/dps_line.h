#pragma once
// The DPS end of a pseudo-terminal pair: collects what the forwarder sends
// and cuts it into messages at their line ends.

#include "tests/harness/bus.h"
#include "tests/harness/pty.h"

#include <QByteArray>
#include <QList>

namespace dpsline {

class Reader {
public:
    explicit Reader(harness::PtyPair& pty) : pty_(pty) {}

    // Every complete message received so far, with its CR LF.
    QList<QByteArray> messages()
    {
        pull();
        QList<QByteArray> list;
        qsizetype from = 0;
        for (qsizetype end = bytes_.indexOf("\r\n"); end >= 0; end = bytes_.indexOf("\r\n", from)) {
            list << bytes_.mid(from, end + 2 - from);
            from = end + 2;
        }
        return list;
    }

    QByteArray bytes()
    {
        pull();
        return bytes_;
    }

    // Serves events (the forwarder's ticks) until `count` messages are there.
    bool waitMessages(int count, int timeoutMs = 10000)
    {
        return harness::waitUntil([&] { return messages().size() >= count; }, timeoutMs);
    }

    // Serves events for a while.
    void settle(int ms)
    {
        harness::waitUntil([&] { pull(); return false; }, ms);
    }

private:
    void pull() { bytes_ += pty_.readAvailable(); }

    harness::PtyPair& pty_;
    QByteArray bytes_;
};

} // namespace dpsline
