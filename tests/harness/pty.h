#pragma once
// Pseudo-terminal pairs that stand in for serial cables in tests. The test
// holds the master end; a program under test opens the slave device, usually
// through a <program folder>/ports/COM<N> link made by linkPort.

#include "platform/serial/pty.h"

#include <QByteArray>
#include <QString>

namespace harness {

class PtyPair {
public:
    // Opens a master and its slave, both raw (no echo, no line editing, no
    // character translation). Throws std::runtime_error when the system has
    // no pseudo-terminal to give.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int masterFd() const { return pty_.master(); }
    QString slavePath() const { return slavePath_; }

    // Writes all bytes to the master end; false when that fails.
    bool write(const QByteArray& bytes);

    // What the master end holds now, without waiting.
    QByteArray readAvailable();

    // Collects bytes until none has arrived for `quietMs` milliseconds.
    QByteArray readFor(int quietMs);

    // Closes the master end: the program on the slave sees the line hang up.
    void closeMaster();

private:
    // The slave end is held open by the pair itself, so the master does not
    // see a hang-up before the program under test has opened the slave.
    serial::Pty pty_;
    QString slavePath_;
};

// Makes <programFolder>/ports/COM<port> a link to devicePath, replacing an
// earlier link of that port. False when the link cannot be made.
bool linkPort(const QString& programFolder, int port, const QString& devicePath);

} // namespace harness
