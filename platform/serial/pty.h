#pragma once
// Pseudo-terminals that stand in for serial cables: the test harness and the
// simulators of the outside systems open them the same way. Plain POSIX, no
// Qt, so a small tool can link it without the rest of the serial layer.

#include <string>

namespace serial {

// Raw 8-bit line: no echo, no line editing, no character translation, and the
// modem lines ignored. False when the descriptor is no terminal or refuses.
bool makeRaw(int fd);

// A master end with its slave end held open, both raw. Holding the slave
// keeps the master from seeing a hang-up while the program that is meant to
// open the slave device has not opened it yet, or has closed it again.
// Both ends are close-on-exec, so a program started meanwhile keeps neither
// alive; the master is non-blocking.
class Pty {
public:
    // Throws std::system_error (a std::runtime_error) naming the failed step.
    Pty();
    ~Pty();
    Pty(Pty&& other) noexcept;
    Pty& operator=(Pty&& other) noexcept;
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

    // Closes the master end: whoever has the slave open sees the line hang up.
    void closeMaster();

private:
    void closeAll();

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

} // namespace serial
