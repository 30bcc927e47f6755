#pragma once
// The simulated Saab tank gauging system: tank values that move in blocks of
// positions, quantities not activated or in error, the ship block, the
// faults of a reply, and the fields that write blocks carried.

#include "tools/simkit/ramp.h"
#include "tools/simkit/textprotocol.h"
#include "tools/tankscan_sim/frames.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tankscansim {

using simkit::Clock;

class Saab : public simkit::TextProtocol {
public:
    explicit Saab(Clock::time_point now);

    static const char usage[];

    // The reply to a read question, faults included, before delivery.
    std::string reply(const Parsed& question, Clock::time_point now) const;

protected:
    void frame(const std::string& frame, Clock::time_point now, simkit::Output& out) override;
    std::string ownCommand(const std::vector<std::string>& words, const std::string& line,
                           Clock::time_point now) override;

private:
    // A block definition ("VA", "va") or "SD" and "sD", and a position, or
    // for the ship block the index of the ship field.
    using Key = Place;
    enum class State { Ok, Inactive, Error };

    simkit::Ramp ramp(const Key& key) const;
    // The field of one quantity; `nudge` is added to its number.
    std::string field(const Key& key, const Layout& layout, Clock::time_point now, long nudge) const;
    std::string build(const Parsed& question, Clock::time_point now, int nudge) const;
    std::string written(const Key& key, const Layout& layout) const;

    Clock::time_point start_;
    std::map<Key, simkit::Ramp> values_;
    std::map<Key, State> states_;
};

} // namespace tankscansim
