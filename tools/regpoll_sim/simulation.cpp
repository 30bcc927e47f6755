/*
 * Implements the simulated slaves and what they answer. Each Slave holds a libmodbus mapping of
 * holding registers plus optional ramps keyed by register. A ramp is evaluated when its register
 * is read, and writing the register restarts the ramp from the written value. Simulation maps
 * addresses to slaves and turns a question into a Reply through finish, which applies the
 * answering slave's Faults and seals the frame. The same slaves are changed by control lines in
 * command, by loadConfig and by addStandardRegisters.
 */
#include "tools/regpoll_sim/simulation.h"

#include <cmath>
#include <fstream>
#include <new>
#include <utility>

namespace regpollsim {

using simkit::rampPosition;
using simkit::words;

namespace {

// The upper count for reads and writes alike. 125 registers make a 250-byte payload, the most that
// the one-byte byte count can carry.
constexpr int maxRegistersPerQuestion = 125;

// Big-endian: the bytes 0x01 0x2C give 300.
std::uint16_t word(const Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// Rounds to the nearest integer and keeps the low 16 bits, so a ramp at -5.4 is stored as -5, that
// is 65531.
std::uint16_t toRegister(double value)
{
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(std::llround(value)) & 0xFFFF);
}

bool parseAddress(const std::string& text, int& address)
{
    long v = 0;
    if (!parseInt(text, 1, 247, v))
        return false;
    address = static_cast<int>(v);
    return true;
}

bool parseRegister(const std::string& text, std::uint16_t& reg)
{
    long v = 0;
    if (!parseInt(text, 0, 65535, v))
        return false;
    reg = static_cast<std::uint16_t>(v);
    return true;
}

// Register values may be given signed or unsigned.
bool parseValue(const std::string& text, std::uint16_t& value)
{
    long v = 0;
    if (!parseInt(text, -32768, 65535, v))
        return false;
    // -1 is stored as 65535, and 65535 stays 65535.
    value = static_cast<std::uint16_t>(v & 0xFFFF);
    return true;
}

// Applies the faults of the answering slave and adds the frame check.
Reply finish(Bytes answer, const Faults& faults)
{
    // Maps 1 to 2 and 247 to 1, so the answer names another address from 1 to 247. It runs before
    // the check is added, so the check matches the wrong address.
    if (faults.wrongHeader)
        answer[0] = static_cast<std::uint8_t>(answer[0] % 247 + 1);
    appendCrc(answer);
    // Flipping all bits of the last byte spoils the high byte of the check after it has been
    // computed.
    if (faults.badCrc)
        answer.back() ^= 0xFF;
    Reply reply;
    reply.delayMs = faults.delayMs;
    // The first half is rounded down: a nine-byte answer goes out as 4 bytes, then the other 5
    // after pauseMs.
    if (faults.split || faults.splitLong) {
        const auto half = static_cast<std::ptrdiff_t>(answer.size() / 2);
        reply.second.assign(answer.begin() + half, answer.end());
        answer.resize(static_cast<std::size_t>(half));
        reply.pauseMs = faults.splitLong ? splitLongPauseMs : splitPauseMs;
    }
    reply.first = std::move(answer);
    return reply;
}

} // namespace

// Shown as signed 16 bits: 65531 prints as -5.
std::string valueText(std::uint16_t value)
{
    return std::to_string(static_cast<std::int16_t>(value));
}

// Allocates no coils or input registers and all 65536 holding registers, so any 16-bit register
// number indexes the table. A failed allocation throws std::bad_alloc rather than leaving a null
// table.
Slave::Slave()
    : map_(modbus_mapping_new(0, 0, 65536, 0), modbus_mapping_free)
{
    if (!map_)
        throw std::bad_alloc();
}

std::uint16_t Slave::value(std::uint16_t reg, Clock::time_point now)
{
    // A ramped register is recomputed for the given time and written back before it is returned,
    // so the table holds the last value read.
    auto ramp = ramps_.find(reg);
    if (ramp != ramps_.end())
        map_->tab_registers[reg] = toRegister(rampPosition(ramp->second, now));
    return map_->tab_registers[reg];
}

void Slave::set(std::uint16_t reg, std::uint16_t value, Clock::time_point now)
{
    map_->tab_registers[reg] = value;
    auto ramp = ramps_.find(reg);
    if (ramp != ramps_.end()) {
        // Bounds below zero mean a signed quantity (a temperature).
        const bool isSigned = !ramp->second.bounded || ramp->second.min < 0;
        ramp->second.start = isSigned ? static_cast<std::int16_t>(value) : value;
        ramp->second.since = now;
    }
}

void Slave::addRamp(std::uint16_t reg, const Ramp& ramp)
{
    // Replaces any ramp already on the register and seeds the table with the ramp's value at its
    // start time.
    ramps_[reg] = ramp;
    map_->tab_registers[reg] = toRegister(rampPosition(ramp, ramp.since));
}

Slave* Simulation::slave(int address)
{
    auto it = slaves_.find(address);
    return it == slaves_.end() ? nullptr : &it->second;
}

Slave& Simulation::add(int address)
{
    // operator[] creates the slave on first use. A repeat returns the existing slave with its
    // registers, ramps and faults.
    return slaves_[address];
}

Reply Simulation::answer(const Bytes& question, Clock::time_point now, std::vector<Written>& written)
{
    const std::uint8_t address = question[0];
    const std::uint8_t function = question[1];
    Slave* s = slave(address);
    // An unknown or silent slave yields an empty Reply: nothing is sent and no write is stored.
    if (!s || s->faults.silent)
        return {};

    if (function == MODBUS_FC_READ_HOLDING_REGISTERS || function == MODBUS_FC_READ_INPUT_REGISTERS) {
        // Input registers are served from the same table: the master reads
        // whatever function code its rows name.
        const std::uint16_t start = word(question, 2);
        const std::uint16_t count = word(question, 4);
        if (count < 1 || count > maxRegistersPerQuestion)
            return finish(exceptionAnswer(address, function, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE), s->faults);
        // The sum is computed in int, so start 65500 with count 100 gives 65600 rather than
        // wrapping. Only reads ending at or before register 65535 pass.
        if (start + count > 65536)
            return finish(exceptionAnswer(address, function, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS), s->faults);
        std::vector<std::uint16_t> values;
        for (int i = 0; i < count; ++i)
            values.push_back(s->value(static_cast<std::uint16_t>(start + i), now));
        return finish(readAnswer(address, function, values), s->faults);
    }

    if (function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS) {
        // Up to 125 registers are taken, as many as the master groups into
        // one question.
        const std::uint16_t start = word(question, 2);
        const std::uint16_t count = word(question, 4);
        // The byte count at index 6 must equal twice the register count. When the question was
        // sized from that same byte by FrameCutter, the loop below stays inside the question.
        if (count < 1 || count > maxRegistersPerQuestion || question[6] != 2 * count)
            return finish(exceptionAnswer(address, function, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE), s->faults);
        if (start + count > 65536)
            return finish(exceptionAnswer(address, function, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS), s->faults);
        // Registers are set in order and each is recorded in written. A ramp on any of them
        // restarts from its written value.
        for (int i = 0; i < count; ++i) {
            const auto reg = static_cast<std::uint16_t>(start + i);
            const std::uint16_t value = word(question, 7 + 2 * static_cast<std::size_t>(i));
            s->set(reg, value, now);
            written.push_back({address, reg, value});
        }
        return finish(writeAnswer(address, function, start, count), s->faults);
    }

    // Every other function, including the single-register and coil functions that questionLength
    // knows, gets an illegal-function exception, which also passes through the slave's faults.
    return finish(exceptionAnswer(address, function, MODBUS_EXCEPTION_ILLEGAL_FUNCTION), s->faults);
}

std::string Simulation::command(const std::string& line, Clock::time_point now, bool& quit)
{
    const auto w = words(line);
    if (w.empty())
        return {};
    const std::string& name = w[0];
    // quit counts only on its own; with more words it falls through and fails the address check.
    if (name == "quit" && w.size() == 1) {
        quit = true;
        return {};
    }

    int address = 0;
    // Every other command needs a simulated slave's address second, so get or set on an unknown
    // address returns an error naming it.
    if (w.size() < 2 || !parseAddress(w[1], address))
        return "error " + line;
    Slave* s = slave(address);
    if (!s)
        return "error no slave " + w[1];

    // A pointer to member picks the fault flag to switch, so the five on/off commands share one
    // check.
    bool Faults::*flag = nullptr;
    if (name == "silent")
        flag = &Faults::silent;
    else if (name == "badcrc")
        flag = &Faults::badCrc;
    else if (name == "header")
        flag = &Faults::wrongHeader;
    else if (name == "split")
        flag = &Faults::split;
    else if (name == "split-long")
        flag = &Faults::splitLong;
    if (flag) {
        if (w.size() != 3 || (w[2] != "on" && w[2] != "off"))
            return "error " + line;
        s->faults.*flag = w[2] == "on";
        return "ok";
    }

    if (name == "delay") {
        long ms = 0;
        // Delays from 0 to 60000 ms are accepted.
        if (w.size() != 3 || !parseInt(w[2], 0, 60000, ms))
            return "error " + line;
        s->faults.delayMs = static_cast<int>(ms);
        return "ok";
    }

    std::uint16_t reg = 0;
    if (name == "get") {
        if (w.size() != 3 || !parseRegister(w[2], reg))
            return "error " + line;
        // get goes through Slave::value, so a ramped register reports and stores its current
        // position.
        return "value " + std::to_string(address) + " " + std::to_string(reg) + " " + valueText(s->value(reg, now));
    }
    if (name == "set") {
        std::uint16_t value = 0;
        if (w.size() != 4 || !parseRegister(w[2], reg) || !parseValue(w[3], value))
            return "error " + line;
        s->set(reg, value, now);
        return "ok";
    }
    return "error " + line;
}

void addStandardRegisters(Slave& slave, int address, Clock::time_point now)
{
    struct Standard {
        std::uint16_t reg;
        double start;
        double perSecond;
        double min;
        double max;
    };
    // Ullages in mm, temperatures in 0.1 degrees, pressure in mbar,
    // density in 0.1 kg/m3, volume in 0.1 m3, weight in 0.1 t.
    const double shift = 500.0 * address;
    const Standard standard[] = {
        {100, 4000 + shift, -20, 300, 12000}, // ullage of a filling tank
        {101, 215, 0.5, 150, 350},            // its mean temperature
        {102, 1200, 2, 0, 3000},              // its pressure
        {103, 9850, 0, 9850, 9850},           // its density
        {104, 9000 - shift, 15, 300, 12000},  // ullage of an emptying tank
        {105, 180, -0.3, -50, 400},           // its mean temperature
        {106, 175, 0.1, 100, 300},            // its low temperature
        {107, 178, -0.1, 100, 300},           // its middle temperature
        {108, 181, 0.2, 100, 300},            // its high temperature
        {109, 15000, -12, 0, 30000},          // its volume
        {110, 14000, -11, 0, 30000},          // its weight
    };
    // Every standard register becomes a bounded ramp starting now.
    for (const auto& r : standard)
        slave.addRamp(r.reg, Ramp{r.start, r.perSecond, true, r.min, r.max, now});
}

bool loadConfig(const std::string& path, Simulation& simulation, Clock::time_point now, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const auto bad = [&](const std::string& why) {
            error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        // Everything from '#' on is dropped before the line is split into words. Blank lines are
        // skipped but still counted, so messages give the file's own line numbers.
        const auto comment = line.find('#');
        if (comment != std::string::npos)
            line.erase(comment);
        const auto w = words(line);
        if (w.empty())
            continue;
        int address = 0;
        // Both kinds of line need an address second. A reg line also adds its slave when no slave
        // line came before it.
        if (w.size() < 2 || !parseAddress(w[1], address))
            return bad("expected a slave address 1 to 247");
        if (w[0] == "slave") {
            if (w.size() != 2)
                return bad("expected: slave <addr>");
            simulation.add(address);
            continue;
        }
        if (w[0] != "reg")
            return bad("unknown line: " + w[0]);
        // Four words set a fixed value, five make an unbounded ramp and seven a bounded one; six
        // are rejected.
        if (w.size() != 4 && w.size() != 5 && w.size() != 7)
            return bad("expected: reg <addr> <register> <value> [<step per second> [<min> <max>]]");
        std::uint16_t reg = 0;
        long start = 0;
        if (!parseRegister(w[2], reg))
            return bad("register must be 0 to 65535");
        if (!parseInt(w[3], -32768, 65535, start))
            return bad("value must be -32768 to 65535");
        Slave& s = simulation.add(address);
        // The fixed value goes through set, so a ramp put on this register by an earlier line
        // restarts from it instead of being removed.
        if (w.size() == 4) {
            s.set(reg, static_cast<std::uint16_t>(start & 0xFFFF), now);
            continue;
        }
        Ramp ramp{static_cast<double>(start), 0, false, 0, 0, now};
        if (!parseNumber(w[4], ramp.perSecond))
            return bad("step per second must be a number");
        if (w.size() == 7) {
            long min = 0;
            long max = 0;
            // Bounds must lie in the 16-bit range with min not above max. min equal to max is
            // allowed, as for the standard density.
            if (!parseInt(w[5], -32768, 65535, min) || !parseInt(w[6], -32768, 65535, max) || min > max)
                return bad("min and max must be -32768 to 65535, min not above max");
            ramp.bounded = true;
            ramp.min = static_cast<double>(min);
            ramp.max = static_cast<double>(max);
        }
        // A later ramp line for the same register replaces the earlier one.
        s.addRamp(reg, ramp);
    }
    return true;
}

} // namespace regpollsim
