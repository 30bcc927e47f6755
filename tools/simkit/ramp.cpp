/*
 * Computes where a Ramp stands at a moment, and builds a Ramp from control words, timed from the
 * moment they are parsed.
 */
#include "tools/simkit/ramp.h"

#include "tools/simkit/text.h"

#include <cmath>
#include <string>
#include <vector>

namespace simkit {

double rampPosition(const Ramp& ramp, Clock::time_point now)
{
    const double seconds = std::chrono::duration<double>(now - ramp.since).count();
    const double p = ramp.start + ramp.perSecond * seconds;
    if (!ramp.bounded)
        return p;
    const double range = ramp.max - ramp.min;
    if (range <= 0)
        return ramp.min;
    // Bounded ramps fold into a triangle wave with a period of 2*range. With min 0, max 10, start
    // 0 and 2 per second, after 7 s p is 14; x is 14, above range, so the position is 20-14 = 6.
    // fmod keeps the sign of p-min, hence the correction below.
    double x = std::fmod(p - ramp.min, 2 * range);
    if (x < 0)
        x += 2 * range;
    return x <= range ? ramp.min + x : ramp.min + 2 * range - x;
}

bool parseRamp(const std::vector<std::string>& words, std::size_t at, Clock::time_point now, Ramp& ramp,
               std::string& error)
{
    // Any count other than 1, 2 or 4 is refused, including none. ramp is written only when every
    // word parses.
    const std::size_t count = words.size() > at ? words.size() - at : 0;
    if (count != 1 && count != 2 && count != 4) {
        error = "expected <start> [<step per second> [<min> <max>]]";
        return false;
    }
    Ramp r;
    r.since = now;
    if (!parseNumber(words[at], r.start)) {
        error = "start must be a number: " + words[at];
        return false;
    }
    if (count >= 2 && !parseNumber(words[at + 1], r.perSecond)) {
        error = "step per second must be a number: " + words[at + 1];
        return false;
    }
    if (count == 4) {
        if (!parseNumber(words[at + 2], r.min) || !parseNumber(words[at + 3], r.max) || r.min > r.max) {
            error = "min and max must be numbers, min not above max";
            return false;
        }
        r.bounded = true;
    }
    ramp = r;
    return true;
}

} // namespace simkit
