#pragma once
// The serial line of a simulator and the loop around its protocol: a new
// raw pseudo-terminal (or a given device), an optional symbolic link to it,
// control lines on standard input, an orderly end on a signal or when the
// control pipe closes, and output paced at a baud rate on request.

#include "tools/simkit/faults.h"
#include "tools/simkit/ramp.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simkit {

// The name that messages on standard error start with.
void setProgramName(const char* name);

// A line on standard output (the control channel's answers), flushed.
void say(const std::string& line);

// Writes "<program>: <message>" to standard error and exits with `code`.
[[noreturn]] void fail(const std::string& message, int code);

struct LineOptions {
    std::string link;   // also make this path a symbolic link to the line
    std::string device; // serve this device instead of a new pseudo-terminal
    int gapMs = 0;      // wait before every answer
    long baud = 0;      // pace output at 10 bits a character; 0: at once
};

// Usage lines of the options in LineOptions.
extern const char lineUsage[];

// Takes an option that every simulator has. False when `name` is none of
// them; then `error` stays empty, or holds why the value is wrong.
bool lineOption(const std::string& name, const std::string& value, LineOptions& options, std::string& error);

// What goes out on the line, in order, each byte not before its time: with
// a baud rate a character takes 10 bits' time (start, 8 data, stop) and is
// there only once its stop bit is, so n characters end n character times
// after they start.
class Output {
public:
    Output(int gapMs, long baud);

    void setBaud(long baud);
    long baud() const { return baud_; }

    // Queues bytes to start `waitMs` after everything queued before them has
    // gone out, or after `now` when that is later.
    void send(std::string bytes, int waitMs, Clock::time_point now);

    // An answer to the question just read: the pieces in order, the first
    // after the answer gap.
    void answer(const std::vector<Piece>& pieces, Clock::time_point now);

    // When the next byte is due (while blocked: when the piece is given
    // up); nothing when nothing is queued.
    std::optional<Clock::time_point> nextDue() const;

    // Writes the bytes that are due. When the far end takes nothing for a
    // while (nobody reads the line) the piece is given up.
    void flush(int fd, Clock::time_point now);

    // Everything queued and not yet written, in order.
    std::string queued() const;

    // Bytes are due but the line takes no more just now.
    bool blocked() const { return blocked_; }

private:
    struct Pending {
        std::string bytes;
        std::size_t sent = 0;
        Clock::time_point start;
        Clock::duration charTime;
    };
    Clock::time_point due(const Pending& p, std::size_t index) const;

    int gapMs_;
    long baud_ = 0;
    std::deque<Pending> queue_;
    Clock::time_point end_{};
    bool blocked_ = false;
    Clock::time_point blockedSince_{};
};

// The protocol that a simulator speaks on its line.
class Protocol {
public:
    virtual ~Protocol() = default;

    // Bytes read from the line.
    virtual void received(std::string_view bytes, Clock::time_point now, Output& out) = 0;

    // A moment at which the protocol wants `wake` called even if no byte
    // comes (the end of a quiet interval); nothing for none.
    virtual std::optional<Clock::time_point> wakeAt() const { return std::nullopt; }
    virtual void wake(Clock::time_point, Output&) {}

    // One control line other than "quit" and "baud <n>": the line to print,
    // or nothing.
    virtual std::string command(const std::string& line, Clock::time_point now) = 0;
};

// Runs the configuration lines of a file through the protocol's commands,
// as if they came on the control channel ('#' starts a comment). False with
// "<path>:<line>: <answer>" when a line is not answered "ok".
bool runConfigFile(const std::string& path, Protocol& protocol, Clock::time_point now, std::string& error);

// Opens the line, makes the link, prints "pty <path>" or "device <path>",
// then serves the line and the control channel until "quit", a signal, or
// the end of a control pipe (the process that drove the simulator is gone);
// removes the link again. Returns the exit code.
int serve(const LineOptions& options, Protocol& protocol);

} // namespace simkit
