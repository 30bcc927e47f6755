#pragma once
// Values that move with time, as a ship's tanks do while it loads: from a
// start by a step per second, turning back at the bounds when it has them.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace simkit {

using Clock = std::chrono::steady_clock;

struct Ramp {
    double start = 0;
    double perSecond = 0;
    bool bounded = false;
    double min = 0;
    double max = 0;
    Clock::time_point since;
};

// The position of a ramp at a moment. With bounds it turns back at min and
// max, as an ullage falls while a tank fills and rises while it empties.
double rampPosition(const Ramp& ramp, Clock::time_point now);

// Reads "<start> [<step per second> [<min> <max>]]" from words[at...]; false
// with a message when they are not numbers, min lies above max, or there
// are other counts of words.
bool parseRamp(const std::vector<std::string>& words, std::size_t at, Clock::time_point now, Ramp& ramp,
               std::string& error);

} // namespace simkit
