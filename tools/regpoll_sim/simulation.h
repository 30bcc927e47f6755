#pragma once
// The simulated slaves: holding registers that move like a ship's tanks,
// the faults a test or the demo can switch on, how a question becomes an
// answer, the configuration file and the control channel's commands.

#include "tools/regpoll_sim/frames.h"
#include "tools/simkit/ramp.h"
#include "tools/simkit/text.h"

#include <modbus.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace regpollsim {

using simkit::Clock;
// A register that moves with time; without bounds it wraps around the 16 bits.
using simkit::Ramp;

struct Faults {
    bool silent = false;      // answers nothing and takes no writes
    bool badCrc = false;      // the answer's frame check is wrong
    bool wrongHeader = false; // the answer names another slave address
    bool split = false;       // the answer comes in two pieces, shortly apart
    bool splitLong = false;   // the answer comes in two pieces, long apart
    int delayMs = 0;          // extra wait before answering
};

// Pauses between the two pieces of a split answer: shorter and longer than
// the 25 ms that the master waits for more bytes of a reply.
constexpr int splitPauseMs = 10;
constexpr int splitLongPauseMs = 60;

class Slave {
public:
    Slave();

    std::uint16_t value(std::uint16_t reg, Clock::time_point now);
    // A register written by the master or the control channel; a ramp goes
    // on from the new value.
    void set(std::uint16_t reg, std::uint16_t value, Clock::time_point now);
    void addRamp(std::uint16_t reg, const Ramp& ramp);

    Faults faults;

private:
    // Every one of the 65536 holding registers exists and starts at 0.
    std::unique_ptr<modbus_mapping_t, void (*)(modbus_mapping_t*)> map_;
    std::map<std::uint16_t, Ramp> ramps_;
};

// What goes on the line for one question.
struct Reply {
    Bytes first;  // empty: no answer
    Bytes second; // the rest of a split answer
    int pauseMs = 0;
    int delayMs = 0;
};

struct Written {
    int slave;
    std::uint16_t reg;
    std::uint16_t value;
};

class Simulation {
public:
    // The slave at this address, nullptr when it is not simulated.
    Slave* slave(int address);
    Slave& add(int address);
    bool empty() const { return slaves_.empty(); }

    // The answer to one question with a good frame check; registers that
    // the question wrote are added to `written`.
    Reply answer(const Bytes& question, Clock::time_point now, std::vector<Written>& written);

    // One line of the control channel; returns the line to print (empty for
    // none) and sets `quit` on "quit".
    std::string command(const std::string& line, Clock::time_point now, bool& quit);

private:
    std::map<int, Slave> slaves_;
};

// The registers 100 to 110 of a slave without a configuration: ullages,
// temperatures, a pressure, a density, a volume and a weight that move.
void addStandardRegisters(Slave& slave, int address, Clock::time_point now);

// Reads a configuration file of "slave <addr>" and
// "reg <addr> <register> <value> [<step per second> [<min> <max>]]" lines
// ('#' starts a comment). False with a message when a line is wrong.
bool loadConfig(const std::string& path, Simulation& simulation, Clock::time_point now, std::string& error);

// Register values as the lines of the control channel show them: signed.
std::string valueText(std::uint16_t value);

using simkit::parseInt;
using simkit::parseNumber;

} // namespace regpollsim
