// regpoll_sim: several Modbus RTU slaves behind one serial line, standing in
// for the REGPOLL system in the demo and the end-to-end tests. It makes its
// own pseudo-terminal (or serves a given device), answers read and write
// questions, and takes fault switches on the command line and as lines on
// standard input.
#include "tools/regpoll_sim/frames.h"
#include "tools/regpoll_sim/simulation.h"
#include "tools/simkit/line.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace regpollsim;

namespace {

const std::string usage = std::string("usage: regpoll_sim [options]\n"
                                      "  --config FILE       slaves and registers, lines \"slave <addr>\" and\n"
                                      "                      \"reg <addr> <register> <value> [<step per second> [<min> <max>]]\"\n"
                                      "  --slave ADDR        simulate this slave (repeatable; default 1 and 2)\n")
                          + simkit::lineUsage
                          + "                      (regpoll_sim's gap defaults to 2 ms)\n"
                            "  --silent ADDR  --badcrc ADDR  --header ADDR  --split ADDR  --split-long ADDR\n"
                            "                      switch that fault on for a slave (repeatable)\n"
                            "  --delay ADDR:MS     answer delay of a slave\n"
                            "Control lines on standard input:\n"
                            "  silent|badcrc|header|split|split-long <addr> on|off, delay <addr> <ms>,\n"
                            "  set <addr> <register> <value>, get <addr> <register>, baud <n>, quit\n";

// After the last byte of the line, this much silence means no more bytes
// of the question are coming.
constexpr auto quiet = std::chrono::milliseconds(50);

struct Options {
    std::string config;
    std::vector<int> slaves;
    simkit::LineOptions line;
    std::vector<std::string> faultCommands; // control lines run at start
};

Options parseOptions(int argc, char** argv)
{
    Options options;
    options.line.gapMs = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help") {
            std::fputs(usage.c_str(), stdout);
            std::exit(0);
        }
        if (i + 1 >= argc)
            simkit::fail("missing value for " + name + "\n" + usage, 2);
        const std::string value = argv[++i];
        std::string error;
        long number = 0;
        if (simkit::lineOption(name, value, options.line, error)) {
            if (!error.empty())
                simkit::fail(error, 2);
        } else if (name == "--config") {
            options.config = value;
        } else if (name == "--slave") {
            if (!parseInt(value, 1, 247, number))
                simkit::fail("slave address must be 1 to 247: " + value, 2);
            options.slaves.push_back(static_cast<int>(number));
        } else if (name == "--silent" || name == "--badcrc" || name == "--header" || name == "--split"
                   || name == "--split-long") {
            options.faultCommands.push_back(name.substr(2) + " " + value + " on");
        } else if (name == "--delay") {
            const auto colon = value.find(':');
            if (colon == std::string::npos)
                simkit::fail("expected --delay ADDR:MS: " + value, 2);
            options.faultCommands.push_back("delay " + value.substr(0, colon) + " " + value.substr(colon + 1));
        } else {
            simkit::fail("unknown option " + name + "\n" + usage, 2);
        }
    }
    return options;
}

// The Modbus side of the line: questions are cut out of the bytes as they
// come, and a pause ends a question that its length alone cannot end.
class Modbus : public simkit::Protocol {
public:
    explicit Modbus(Simulation& simulation)
        : simulation_(simulation)
    {
    }

    void received(std::string_view bytes, Clock::time_point now, simkit::Output& out) override
    {
        cutter_.append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        lastByte_ = now;
        serveQuestions(false, now, out);
    }

    std::optional<Clock::time_point> wakeAt() const override
    {
        if (cutter_.empty())
            return std::nullopt;
        return lastByte_ + quiet;
    }

    void wake(Clock::time_point now, simkit::Output& out) override { serveQuestions(true, now, out); }

    std::string command(const std::string& line, Clock::time_point now) override
    {
        bool quit = false;
        return simulation_.command(line, now, quit);
    }

private:
    void serveQuestions(bool quietLine, Clock::time_point now, simkit::Output& out)
    {
        while (auto question = cutter_.next(quietLine)) {
            std::vector<Written> written;
            const Reply reply = simulation_.answer(*question, now, written);
            for (const auto& w : written)
                simkit::say("write " + std::to_string(w.slave) + " " + std::to_string(w.reg) + " "
                            + valueText(w.value));
            if (reply.first.empty())
                continue;
            // A pty delivers at once: the answer gap makes the master see a
            // pause between question and answer, as on a real line.
            std::vector<simkit::Piece> pieces{{bytesText(reply.first), reply.delayMs}};
            if (!reply.second.empty())
                pieces.push_back({bytesText(reply.second), reply.pauseMs});
            out.answer(pieces, now);
        }
    }

    static std::string bytesText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

    Simulation& simulation_;
    FrameCutter cutter_;
    Clock::time_point lastByte_;
};

} // namespace

int main(int argc, char** argv)
{
    simkit::setProgramName("regpoll_sim");
    const Options options = parseOptions(argc, argv);
    const auto now = Clock::now();

    Simulation simulation;
    if (!options.config.empty()) {
        std::string error;
        if (!loadConfig(options.config, simulation, now, error))
            simkit::fail(error, 2);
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
            simkit::fail("bad fault option (" + command + "): " + reply, 2);
    }

    Modbus modbus(simulation);
    return simkit::serve(options.line, modbus);
}
