#pragma once
// A polling server whose cycle only writes, on a line that it does not have:
// port 1 names no device at StartOnline, or the line hangs up under the
// running server, and a live line is linked in its place a second later.
// Such a cycle never waits for a reply, so no time-out opens the port again:
// each due frame has to. The three polling servers' end-to-end tests run
// this with their own rows, settings and peer.

#include "platform/automation/proxy.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>

namespace harness {

enum class LineLoss {
    MissingAtStart, // ports/COM1 links to a path that is not there
    HangUp,         // the far end closes a line that has carried frames
};

// The test name of a case of INSTANTIATE_TEST_SUITE_P, and the same name
// where gtest prints the parameter.
std::string lineLossName(const ::testing::TestParamInfo<LineLoss>& info);
void PrintTo(LineLoss loss, std::ostream* out);

// The far end of a line (a Modbus slave, a simulator) on one device.
class WritePeer {
public:
    virtual ~WritePeer() = default;
    // True once a write frame has brought it the value the client put.
    virtual bool hasValue() = 0;
};

struct WriteOnlyServer {
    QString program;      // the built server
    QByteArray sdfile;    // write rows only
    QString settingsFile; // its name in the program folder
    QByteArray settings;  // with a short trigger interval
    // Puts the value that the peer is to receive.
    std::function<void(automation::Proxy& online)> put;
    // A peer on this device; null when it could not start.
    std::function<std::unique_ptr<WritePeer>(const QString& device)> peerOn;
};

// Runs the server through the loss and checks, with gtest assertions, that
// the written value reaches the new line's peer; that every due frame that
// found the port closed left the 8018 report and one attempt to open it
// ("... hung up: ..." first when the line had hung up); that a client's
// NewData handler read the closed port in `error` and `ErrorDescription`,
// and `error` False again once the line served a whole cycle.
void expectWritesReachTheLineLinkedInItsPlace(const WriteOnlyServer& server, LineLoss loss);

// With port 1 missing from the start, and settings whose trigger interval is
// far below their pause of `pauseMs` after each frame, checks that the pause
// paces the cycles all the same: over a few seconds no more cycles come than
// the pauses allow, and each is reported (no peer is needed).
void expectWriteCyclesKeepTheirPauseWithoutALine(const WriteOnlyServer& server, int pauseMs);

} // namespace harness
