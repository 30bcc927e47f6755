#pragma once
// The simulated DC2000: tank values that move, fields of 8 characters or a
// letter and 7, tanks set OFFSCAN, request 28's record of trim and list,
// the faults of a reply, and the fields that write frames carried.

#include "tools/dcpoll_sim/frames.h"
#include "tools/simkit/ramp.h"
#include "tools/simkit/textprotocol.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dcpollsim {

using simkit::Clock;

// A value of a reply: where it moves and how many decimals it shows.
struct Value {
    simkit::Ramp ramp;
    int decimals = 3;
};

class Dc2000 : public simkit::TextProtocol {
public:
    explicit Dc2000(Clock::time_point now);

    static const char usage[];

    // The reply to a read question, faults included, before delivery.
    std::string reply(const Parsed& question, Clock::time_point now) const;

protected:
    void frame(const std::string& frame, Clock::time_point now, simkit::Output& out) override;
    std::string ownCommand(const std::vector<std::string>& words, const std::string& line,
                           Clock::time_point now) override;

private:
    using Key = Place; // request, tank

    // The value of a tank; one that no configuration line named is a level
    // that moves slowly.
    Value value(const Key& key) const;
    // The field of one tank; `nudge` moves the number by that many units of
    // its last digit.
    std::string field(const std::string& request, int tank, Clock::time_point now, int nudge) const;
    std::string record(Clock::time_point now, int nudge) const;
    std::string build(const Parsed& question, Clock::time_point now, int nudge) const;

    std::string written(const Key& key) const;

    Clock::time_point start_;
    std::map<Key, Value> values_;
    std::set<Key> offscan_;
    std::map<std::string, char> sevenChar_; // request -> letter before 7 characters
    std::string trimStatus_ = "MEASURED";
    std::string listStatus_ = "MEASURED";
    std::map<std::string, Value> recordValues_; // fixed-trim, fixed-list, measured-trim, measured-list
};

} // namespace dcpollsim
