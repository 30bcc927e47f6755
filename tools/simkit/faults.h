#pragma once
// Faults that a test or the demo switches on for some of the questions of a
// simulated system, and the faults of delivery that every line protocol of
// text frames shares (silence, a late or split reply, text after the line
// feed, a missing or lone line feed, a noise line ahead of the reply).

#include <functional>
#include <string>
#include <vector>

namespace simkit {

// Which questions a fault concerns: "*" every one, NAME those of one request
// or block, NAME/N only those whose first tank or position is N.
struct Target {
    std::string name; // empty: every question
    int first = -1;   // -1: whatever the first

    bool matches(const std::string& questionName, int questionFirst) const;
    int rank() const { return (name.empty() ? 0 : 1) + (first >= 0 ? 1 : 0); }
    std::string text() const;
};

bool parseTarget(const std::string& text, Target& target);

// The faults switched on, by kind and target. A setting for a narrower
// target wins over a wider one, so "fault silent * on" followed by
// "fault silent 22 off" silences every question but those of 22.
class FaultTable {
public:
    // `kinds`: the fault names a simulator knows; `timed`: those among them
    // whose value is milliseconds, with their value for "on".
    struct Timed {
        std::string kind;
        int onMs;
    };
    FaultTable(std::vector<std::string> kinds, std::vector<Timed> timed);

    // "fault <kind> <target> on|off" (milliseconds for the timed kinds, 0
    // meaning off) and "fault clear"; returns "ok" or "error ...".
    std::string command(const std::vector<std::string>& words);

    // The value for a question: 0 when off, 1 (or the milliseconds) when on.
    int value(const std::string& kind, const std::string& name, int first) const;
    bool on(const std::string& kind, const std::string& name, int first) const { return value(kind, name, first) != 0; }

    // The settings in force, "none" when there are none.
    std::string list() const;

    // The kinds this table knows, for the usage text.
    std::string kindList() const;

private:
    struct Entry {
        std::string kind;
        Target target;
        int value;
    };
    std::vector<std::string> kinds_;
    std::vector<Timed> timed_;
    std::vector<Entry> entries_;
};

// The delivery faults shared by the text protocols.
inline const std::vector<std::string> deliveryKinds = {"silent", "late",  "split",  "trailing",
                                                        "no-lf",  "lone-lf", "noise"};
inline const std::vector<FaultTable::Timed> deliveryTimed = {{"late", 2000}, {"split", 50}};

// What goes after an answer's line feed, and the line sent ahead of it.
constexpr char trailingText[] = "TRAILING";
constexpr char noiseLine[] = "NOISE\r\n";

// One piece of what goes on the line, `waitMs` after the piece before it.
struct Piece {
    std::string bytes;
    int waitMs = 0;
};

// The pieces that carry a reply with the delivery faults of one question:
// none when silent; a lone line feed in place of the reply; no line feed;
// trailing text; a noise line ahead; a pause in the middle; a late start.
std::vector<Piece> deliver(std::string reply, const FaultTable& faults, const std::string& name, int first);

// A reply whose checksum is in lower case and differs from the right one:
// `build(nudge)` makes the reply with its first value moved by `nudge` of its
// last digit's units, and the least nudge (up to 99) whose checksum has a
// hexadecimal letter is taken. The last two digits of the value then take
// every pair, so the fault shows whenever the reply carries a value of two
// digits or more.
std::string lowerCaseChecksumReply(const std::function<std::string(int nudge)>& build);

} // namespace simkit
