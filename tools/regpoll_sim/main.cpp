// regpoll_sim: several Modbus RTU slaves behind one serial line, standing in
// for the REGPOLL system in the demo and the end-to-end tests. It makes its
// own pseudo-terminal (or serves a given device), answers read and write
// questions, and takes fault switches on the command line and as lines on
// standard input.
#include "tools/regpoll_sim/frames.h"
#include "tools/regpoll_sim/simulation.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace regpollsim;

namespace {

const char usage[] =
    "usage: regpoll_sim [options]\n"
    "  --config FILE       slaves and registers, lines \"slave <addr>\" and\n"
    "                      \"reg <addr> <register> <value> [<step per second> [<min> <max>]]\"\n"
    "  --slave ADDR        simulate this slave (repeatable; default 1 and 2)\n"
    "  --link PATH         also make PATH a symbolic link to the line\n"
    "  --device PATH       serve this device instead of a new pseudo-terminal\n"
    "  --gap MS            wait before every answer (default 2)\n"
    "  --silent ADDR  --badcrc ADDR  --header ADDR  --split ADDR  --split-long ADDR\n"
    "                      switch that fault on for a slave (repeatable)\n"
    "  --delay ADDR:MS     answer delay of a slave\n"
    "Control lines on standard input:\n"
    "  silent|badcrc|header|split|split-long <addr> on|off, delay <addr> <ms>,\n"
    "  set <addr> <register> <value>, get <addr> <register>, quit\n";

// After the last byte of the line, this much silence means no more bytes
// of the question are coming.
constexpr int quietMs = 50;

volatile std::sig_atomic_t stopSignal = 0;

void onSignal(int)
{
    stopSignal = 1;
}

void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

[[noreturn]] void fail(const std::string& message, int code)
{
    std::fprintf(stderr, "regpoll_sim: %s\n", message.c_str());
    std::exit(code);
}

struct Options {
    std::string config;
    std::vector<int> slaves;
    std::string link;
    std::string device;
    int gapMs = 2;
    std::vector<std::string> faultCommands; // control lines run at start
};

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help") {
            std::fputs(usage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc)
            fail("missing value for " + name + "\n" + usage, 2);
        const std::string value = argv[++i];
        long number = 0;
        if (name == "--config") {
            options.config = value;
        } else if (name == "--slave") {
            if (!parseInt(value, 1, 247, number))
                fail("slave address must be 1 to 247: " + value, 2);
            options.slaves.push_back(static_cast<int>(number));
        } else if (name == "--link") {
            options.link = value;
        } else if (name == "--device") {
            options.device = value;
        } else if (name == "--gap") {
            if (!parseInt(value, 0, 10000, number))
                fail("gap must be 0 to 10000 ms: " + value, 2);
            options.gapMs = static_cast<int>(number);
        } else if (name == "--silent" || name == "--badcrc" || name == "--header" || name == "--split"
                   || name == "--split-long") {
            options.faultCommands.push_back(name.substr(2) + " " + value + " on");
        } else if (name == "--delay") {
            const auto colon = value.find(':');
            if (colon == std::string::npos)
                fail("expected --delay ADDR:MS: " + value, 2);
            options.faultCommands.push_back("delay " + value.substr(0, colon) + " " + value.substr(colon + 1));
        } else {
            fail("unknown option " + name + "\n" + usage, 2);
        }
    }
    return options;
}

bool makeRaw(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

// The line of the simulator: the fd it reads and writes, the device that a
// master opens, and for a pseudo-terminal the slave end held open so that a
// master closing its end never hangs the line up.
struct Line {
    int fd = -1;
    int heldSlave = -1;
    std::string path;
};

Line openPty()
{
    Line line;
    line.fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line.fd < 0 || ::grantpt(line.fd) != 0 || ::unlockpt(line.fd) != 0)
        fail(std::string("no pseudo-terminal: ") + std::strerror(errno), 1);
    const char* name = ::ptsname(line.fd);
    if (!name)
        fail(std::string("no pseudo-terminal name: ") + std::strerror(errno), 1);
    line.path = name;
    line.heldSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line.heldSlave < 0 || !makeRaw(line.heldSlave) || !makeRaw(line.fd)
        || ::fcntl(line.fd, F_SETFL, ::fcntl(line.fd, F_GETFL) | O_NONBLOCK) != 0)
        fail(std::string("cannot set up the pseudo-terminal: ") + std::strerror(errno), 1);
    return line;
}

Line openDevice(const std::string& path)
{
    Line line;
    line.path = path;
    line.fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line.fd < 0)
        fail("cannot open " + path + ": " + std::strerror(errno), 1);
    if (::isatty(line.fd) && !makeRaw(line.fd))
        fail("cannot set raw mode on " + path + ": " + std::strerror(errno), 1);
    return line;
}

void makeLink(const std::string& link, const std::string& target)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path(link);
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), ec);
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

void sendAll(int fd, const Bytes& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // Nobody reads the line: give up on this answer after a while.
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 200) > 0)
                continue;
        }
        return;
    }
}

void sleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class Simulator {
public:
    Simulator(Simulation& simulation, const Line& line, int gapMs)
        : simulation_(simulation), line_(line), gapMs_(gapMs)
    {
    }

    // Serves the line and the control channel until "quit", a signal, or
    // the end of a control pipe (the process that drove us is gone).
    void run(const sigset_t& unblocked);

private:
    void serveQuestions(bool quiet);
    void readControl();

    Simulation& simulation_;
    Line line_;
    int gapMs_;
    FrameCutter cutter_;
    Clock::time_point lastByte_;
    std::string control_;
    bool controlOpen_ = true;
    bool quit_ = false;
};

void Simulator::run(const sigset_t& unblocked)
{
    struct stat in {};
    const bool controlIsPipe = ::fstat(0, &in) == 0 && (S_ISFIFO(in.st_mode) || S_ISSOCK(in.st_mode));
    while (!quit_ && !stopSignal) {
        pollfd fds[2] = {{line_.fd, POLLIN, 0}, {controlOpen_ ? 0 : -1, POLLIN, 0}};
        timespec wait{};
        timespec* timeout = nullptr;
        if (!cutter_.empty()) {
            const auto left = lastByte_ + std::chrono::milliseconds(quietMs) - Clock::now();
            const auto ms = std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
            wait.tv_sec = ms / 1000;
            wait.tv_nsec = (ms % 1000) * 1000000;
            timeout = &wait;
        }
        const int ready = ::ppoll(fds, 2, timeout, &unblocked);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            fail(std::string("poll: ") + std::strerror(errno), 1);
        }
        if (ready == 0) {
            serveQuestions(true);
            continue;
        }
        if (fds[0].revents & POLLIN) {
            std::uint8_t buffer[512];
            const ssize_t n = ::read(line_.fd, buffer, sizeof buffer);
            if (n > 0) {
                cutter_.append(buffer, static_cast<std::size_t>(n));
                lastByte_ = Clock::now();
                serveQuestions(false);
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            fail("the line " + line_.path + " has gone", 1);
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            readControl();
            if (!controlOpen_ && controlIsPipe)
                quit_ = true;
        }
    }
}

void Simulator::serveQuestions(bool quiet)
{
    while (auto question = cutter_.next(quiet)) {
        std::vector<Written> written;
        const Reply reply = simulation_.answer(*question, Clock::now(), written);
        for (const auto& w : written)
            say("write " + std::to_string(w.slave) + " " + std::to_string(w.reg) + " " + valueText(w.value));
        if (reply.first.empty())
            continue;
        // A pty delivers at once: wait a little, as a slave on a real line
        // would, so the master sees a gap between question and answer.
        sleepMs(gapMs_ + reply.delayMs);
        sendAll(line_.fd, reply.first);
        if (!reply.second.empty()) {
            sleepMs(reply.pauseMs);
            sendAll(line_.fd, reply.second);
        }
    }
}

void Simulator::readControl()
{
    char buffer[512];
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n <= 0) {
        if (n == 0 || errno != EINTR)
            controlOpen_ = false;
        return;
    }
    control_.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while (!quit_ && (end = control_.find('\n')) != std::string::npos) {
        std::string line = control_.substr(0, end);
        control_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string reply = simulation_.command(line, Clock::now(), quit_);
        if (!reply.empty())
            say(reply);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    const auto now = Clock::now();

    Simulation simulation;
    if (!options.config.empty()) {
        std::string error;
        if (!loadConfig(options.config, simulation, now, error))
            fail(error, 2);
    }
    for (int address : options.slaves) {
        Slave& slave = simulation.add(address);
        if (options.config.empty())
            addStandardRegisters(slave, address, now);
    }
    if (simulation.empty() && options.config.empty()) {
        for (int address : {1, 2})
            addStandardRegisters(simulation.add(address), address, now);
    }
    for (const auto& command : options.faultCommands) {
        bool quit = false;
        const std::string reply = simulation.command(command, now, quit);
        if (reply != "ok")
            fail("bad fault option (" + command + "): " + reply, 2);
    }

    // Signals are taken only while waiting, so a stop always removes the link.
    sigset_t stops;
    sigset_t unblocked;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    sigprocmask(SIG_BLOCK, &stops, &unblocked);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigdelset(&unblocked, signal);
    struct sigaction action {};
    action.sa_handler = onSignal;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);

    const Line line = options.device.empty() ? openPty() : openDevice(options.device);
    if (!options.link.empty())
        makeLink(options.link, line.path);
    say((options.device.empty() ? "pty " : "device ") + line.path);

    Simulator(simulation, line, options.gapMs).run(unblocked);

    if (!options.link.empty())
        removeLink(options.link, line.path);
    return 0;
}
