/*
 * Runs a simulator's serial line: it opens a new pseudo-terminal or a given device, serves it with
 * a Protocol from one poll loop, and takes control lines from standard input. serve sets up the
 * signals and the link. Loop::run then sleeps until the earlier of the protocol's wake time and
 * Output's next due byte, handing line bytes to Protocol::received and control lines to
 * Protocol::command. Output queues pieces with start times and writes each byte once its character
 * time has passed, dropping a piece the line will not take.
 */
#include "tools/simkit/line.h"

#include "platform/serial/pty.h"
#include "tools/simkit/text.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace simkit {

namespace {

// Set by setProgramName; fail puts it at the front of every error message.
const char* programName = "simulator";

// A line that takes nothing for this long has no reader: the piece is dropped.
constexpr auto giveUpAfter = std::chrono::milliseconds(200);

// Set only by onSignal and read at the top of each loop pass; the sig_atomic_t type keeps a write
// from a handler well defined.
volatile std::sig_atomic_t stopSignal = 0;

void onSignal(int)
{
    stopSignal = 1;
}

// The line of the simulator: the descriptor it reads and writes and the
// device that a peer opens. For a pseudo-terminal the slave end stays open
// in `pty`, so a peer closing its end never hangs the line up.
struct Line {
    // Holds the pseudo-terminal, including its slave end, for as long as the Line lives; it is
    // null when a device is served.
    std::unique_ptr<serial::Pty> pty;
    int fd = -1;
    std::string path;
};

Line openLine(const LineOptions& options)
{
    Line line;
    // An empty device means a new pseudo-terminal, and its slave path is what peers open. If it
    // cannot be made, the process ends.
    if (options.device.empty()) {
        try {
            line.pty = std::make_unique<serial::Pty>();
        } catch (const std::exception& e) {
            fail(e.what(), 1);
        }
        line.fd = line.pty->master();
        line.path = line.pty->slavePath();
        return line;
    }
    line.path = options.device;
    // The descriptor is non-blocking, so a write the line cannot take returns at once and Output
    // marks itself blocked instead of stalling the loop. O_NOCTTY keeps the device from becoming
    // the controlling terminal.
    line.fd = ::open(line.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line.fd < 0)
        fail("cannot open " + line.path + ": " + std::strerror(errno), 1);
    // Raw mode applies only to terminals; a device that is not a terminal is used as opened.
    if (::isatty(line.fd) && !serial::makeRaw(line.fd))
        fail("cannot set raw mode on " + line.path + ": " + std::strerror(errno), 1);
    return line;
}

void makeLink(const std::string& link, const std::string& target)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path(link);
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), ec);
    // Any file or link already at the path is removed first. Only the final create_symlink result
    // decides whether this fails.
    fs::remove(path, ec);
    fs::create_symlink(target, path, ec);
    if (ec)
        fail("cannot link " + link + " to " + target + ": " + ec.message(), 1);
}

// Removes the link unless someone has pointed it elsewhere meanwhile.
void removeLink(const std::string& link, const std::string& target)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_symlink(link, ec) && fs::read_symlink(link, ec) == target)
        fs::remove(link, ec);
}

timespec until(std::optional<Clock::time_point> at, Clock::time_point now)
{
    // at must hold a value. A moment already past gives a zero wait, so ppoll returns at once; 1.5
    // s left gives {1, 500000000}.
    const auto left = std::max(Clock::duration::zero(), *at - now);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

std::optional<Clock::time_point> earliest(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b)
{
    // An empty optional means no wake time, so the other side wins. When both are empty, ppoll
    // waits with no timeout.
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

// Owns the output queue and the partial control input for one serve call; run returns on quit or a
// stop signal.
class Loop {
public:
    Loop(const Line& line, const LineOptions& options, Protocol& protocol)
        : line_(line), protocol_(protocol), out_(options.gapMs, options.baud)
    {
    }

    void run(const sigset_t& unblocked);

private:
    void readControl(Clock::time_point now);

    const Line& line_;
    Protocol& protocol_;
    Output out_;
    std::string control_;
    bool controlOpen_ = true;
    bool quit_ = false;
};

void Loop::run(const sigset_t& unblocked)
{
    struct stat in {};
    // This is decided once. Only when standard input is a pipe or socket does its end stop the
    // simulator; at the end of a terminal or file the loop just stops reading control.
    const bool controlIsPipe = ::fstat(0, &in) == 0 && (S_ISFIFO(in.st_mode) || S_ISSOCK(in.st_mode));
    while (!quit_ && !stopSignal) {
        auto now = Clock::now();
        out_.flush(line_.fd, now);
        const auto wakeAt = protocol_.wakeAt();
        const auto next = earliest(wakeAt, out_.nextDue());
        // POLLOUT is asked for only while Output is blocked, so a writable line does not wake the
        // loop when nothing is waiting to go.
        const short lineEvents = static_cast<short>(POLLIN | (out_.blocked() ? POLLOUT : 0));
        // Once control is closed its descriptor is -1, which poll ignores.
        pollfd fds[2] = {{line_.fd, lineEvents, 0}, {controlOpen_ ? 0 : -1, POLLIN, 0}};
        timespec wait{};
        if (next)
            wait = until(next, now);
        // The stop signals are unblocked only during ppoll. A signal therefore interrupts the wait
        // with EINTR, and the loop sees stopSignal at its top.
        const int ready = ::ppoll(fds, 2, next ? &wait : nullptr, &unblocked);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            fail(std::string("poll: ") + std::strerror(errno), 1);
        }
        now = Clock::now();
        // A hang-up reported together with data is read first; only a hang-up or error with
        // nothing to read ends the process. A read that returns 0 or fails is ignored.
        if (fds[0].revents & POLLIN) {
            char buffer[512];
            const ssize_t n = ::read(line_.fd, buffer, sizeof buffer);
            if (n > 0)
                protocol_.received(std::string_view(buffer, static_cast<std::size_t>(n)), now, out_);
        } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            fail("the line " + line_.path + " has gone", 1);
        }
        // wakeAt is asked again because received may have changed it, and wake runs only once that
        // time has come.
        if (const auto at = protocol_.wakeAt(); at && *at <= now)
            protocol_.wake(now, out_);
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            readControl(now);
            if (!controlOpen_ && controlIsPipe)
                quit_ = true;
        }
    }
}

void Loop::readControl(Clock::time_point now)
{
    char buffer[512];
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    // End of input, or a read error other than EINTR, closes control. An interrupted read leaves
    // it open to be tried on the next pass.
    if (n <= 0) {
        if (n == 0 || errno != EINTR)
            controlOpen_ = false;
        return;
    }
    control_.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    // Partial lines stay in control_ until their line feed arrives. After quit, the rest of the
    // buffer is not handled.
    while (!quit_ && (end = control_.find('\n')) != std::string::npos) {
        std::string line = control_.substr(0, end);
        control_.erase(0, end + 1);
        // A CR before the LF is dropped, so lines from CRLF senders match the same way.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto w = words(line);
        if (w.size() == 1 && w[0] == "quit") {
            quit_ = true;
            break;
        }
        long baud = 0;
        // baud is handled here, not by the protocol, and must be 0 to 4000000. Any other form of a
        // baud line answers "error" followed by the line.
        if (!w.empty() && w[0] == "baud") {
            if (w.size() == 2 && parseInt(w[1], 0, 4000000, baud)) {
                out_.setBaud(baud);
                say("ok");
            } else {
                say("error " + line);
            }
            continue;
        }
        // Every other line, even an empty one, goes to the protocol; an empty reply prints
        // nothing.
        const std::string reply = protocol_.command(line, now);
        if (!reply.empty())
            say(reply);
    }
}

} // namespace

void setProgramName(const char* name)
{
    programName = name;
}

// The flush lets a driver reading through a pipe see each answer at once.
void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void fail(const std::string& message, int code)
{
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
    std::exit(code);
}

const char lineUsage[] =
    "  --link PATH         also make PATH a symbolic link to the line\n"
    "  --device PATH       serve this device instead of a new pseudo-terminal\n"
    "  --gap MS            wait before every answer\n"
    "  --baud N            pace output at N baud, 10 bits a character (0: at once)\n";

bool lineOption(const std::string& name, const std::string& value, LineOptions& options, std::string& error)
{
    long number = 0;
    if (name == "--link") {
        options.link = value;
    } else if (name == "--device") {
        options.device = value;
    } else if (name == "--gap") {
        if (!parseInt(value, 0, 10000, number))
            error = "gap must be 0 to 10000 ms: " + value;
        options.gapMs = static_cast<int>(number);
    } else if (name == "--baud") {
        if (!parseInt(value, 0, 4000000, number))
            error = "baud must be 0 to 4000000: " + value;
        options.baud = number;
    } else {
        return false;
    }
    return true;
}

Output::Output(int gapMs, long baud)
    : gapMs_(gapMs)
{
    setBaud(baud);
}

void Output::setBaud(long baud)
{
    baud_ = baud;
}

void Output::send(std::string bytes, int waitMs, Clock::time_point now)
{
    if (bytes.empty())
        return;
    Pending p;
    // The character time is fixed when the bytes are queued, at 10 bits at the rate: about 1.04 ms
    // at 9600 baud. At 0 baud it is zero and the piece goes in one write at its start. A later
    // setBaud changes only later pieces.
    p.charTime = baud_ > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 / baud_))
                           : Clock::duration::zero();
    // Pieces run back to back, because end_ is when the last queued piece finishes. At 9600 baud,
    // 10 bytes queued at 0 with waitMs 50 start at 50 ms and end near 60.4 ms, so a piece queued
    // at 10 ms with no wait starts near 60.4 ms.
    p.start = std::max(now, end_) + std::chrono::milliseconds(waitMs);
    end_ = p.start + p.charTime * static_cast<long>(bytes.size());
    p.bytes = std::move(bytes);
    queue_.push_back(std::move(p));
}

void Output::answer(const std::vector<Piece>& pieces, Clock::time_point now)
{
    // Only the first piece gets the answer gap. Later pieces keep just their own waits, counted
    // from the end of the piece before.
    for (std::size_t i = 0; i < pieces.size(); ++i)
        send(pieces[i].bytes, pieces[i].waitMs + (i == 0 ? gapMs_ : 0), now);
}

std::string Output::queued() const
{
    std::string text;
    for (const Pending& p : queue_)
        text += p.bytes.substr(p.sent);
    return text;
}

Clock::time_point Output::due(const Pending& p, std::size_t index) const
{
    // Byte index is complete, and so due, index+1 character times after start; the first byte is
    // due one character time after start.
    return p.start + p.charTime * static_cast<long>(index + 1);
}

std::optional<Clock::time_point> Output::nextDue() const
{
    if (queue_.empty())
        return std::nullopt;
    // While blocked, the loop wakes just after giveUpAfter has passed, because flush drops the
    // piece only when the blocked time is strictly over it.
    if (blocked_)
        return blockedSince_ + giveUpAfter + std::chrono::milliseconds(1);
    const Pending& p = queue_.front();
    // An unpaced piece is due at its start; a paced one is due when its next unsent byte is
    // complete.
    return p.charTime == Clock::duration::zero() ? p.start : due(p, p.sent);
}

void Output::flush(int fd, Clock::time_point now)
{
    while (!queue_.empty()) {
        Pending& p = queue_.front();
        std::size_t count = 0;
        // All due bytes go in one write: an unpaced piece in full once started, or every paced
        // byte whose due time is at or before now.
        if (p.charTime == Clock::duration::zero()) {
            count = now >= p.start ? p.bytes.size() - p.sent : 0;
        } else {
            while (p.sent + count < p.bytes.size() && due(p, p.sent + count) <= now)
                ++count;
        }
        if (count == 0)
            break;
        const ssize_t n = ::write(fd, p.bytes.data() + p.sent, count);
        if (n < 0 && errno == EINTR)
            continue;
        // Any failed or empty write, such as EAGAIN on the non-blocking line, marks the line
        // blocked from the first such moment. After more than giveUpAfter of this, the front piece
        // is dropped and the next one waits for a later flush.
        if (n <= 0) {
            if (!blocked_)
                blockedSince_ = now;
            blocked_ = true;
            if (now - blockedSince_ > giveUpAfter) {
                queue_.pop_front();
                blocked_ = false;
            }
            break;
        }
        blocked_ = false;
        p.sent += static_cast<std::size_t>(n);
        // After a partial write the loop goes round again and writes whatever of the rest is due.
        if (p.sent == p.bytes.size())
            queue_.pop_front();
    }
}

bool runConfigFile(const std::string& path, Protocol& protocol, Clock::time_point now, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Everything from '#' on is dropped, so a command cannot contain '#'. Lines with no words
        // are skipped but still counted for the line number.
        const auto comment = line.find('#');
        if (comment != std::string::npos)
            line.erase(comment);
        if (words(line).empty())
            continue;
        // Every line must be answered exactly "ok". The first that is not stops the file, and the
        // lines before it stay applied.
        const std::string reply = protocol.command(line, now);
        if (reply != "ok") {
            error = path + ":" + std::to_string(number) + ": " + reply;
            return false;
        }
    }
    return true;
}

int serve(const LineOptions& options, Protocol& protocol)
{
    // Signals are taken only while waiting, so a stop always removes the link.
    sigset_t stops;
    sigset_t unblocked;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, signal);
    // unblocked starts as the mask that was in force before this call. Removing the stop signals
    // from it gives the mask that ppoll waits under.
    sigprocmask(SIG_BLOCK, &stops, &unblocked);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigdelset(&unblocked, signal);
    struct sigaction action {};
    action.sa_handler = onSignal;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);

    const Line line = openLine(options);
    if (!options.link.empty())
        makeLink(options.link, line.path);
    // This line on standard output tells the driving process which path to open.
    say((options.device.empty() ? "pty " : "device ") + line.path);

    Loop(line, options, protocol).run(unblocked);

    // Reached after quit, a signal or the end of a control pipe. removeLink leaves alone a link
    // that now points elsewhere.
    if (!options.link.empty())
        removeLink(options.link, line.path);
    return 0;
}

} // namespace simkit
