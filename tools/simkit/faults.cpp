/*
 * Keeps the fault settings that a simulator's control channel switches on, and turns them into the
 * pieces that a reply goes out in. FaultTable::command parses "fault" lines into entries keyed by
 * kind and target, and a repeated kind and target overwrite their earlier entry. value picks the
 * most specific entry that matches a question. deliver asks the table about each delivery kind and
 * reshapes the reply. lowerCaseChecksumReply rebuilds a reply until its checksum has a letter that
 * lower case can show.
 */
#include "tools/simkit/faults.h"

#include "tools/simkit/text.h"

#include <algorithm>
#include <utility>

namespace simkit {

// An empty name matches every question and a negative first matches every first. The two tests
// combine, so NAME/3 matches only questions named NAME whose first is 3.
bool Target::matches(const std::string& questionName, int questionFirst) const
{
    return (name.empty() || name == questionName) && (first < 0 || first == questionFirst);
}

std::string Target::text() const
{
    // An empty name prints as "*" whatever first holds. parseTarget never makes a target with an
    // empty name and a first.
    if (name.empty())
        return "*";
    return first < 0 ? name : name + "/" + std::to_string(first);
}

bool parseTarget(const std::string& text, Target& target)
{
    if (text == "*") {
        target = Target{};
        return true;
    }
    const auto slash = text.find('/');
    Target t;
    t.name = text.substr(0, slash);
    if (t.name.empty() || t.name == "*")
        return false;
    if (slash != std::string::npos) {
        long first = 0;
        if (!parseInt(text.substr(slash + 1), 0, 999, first))
            return false;
        t.first = static_cast<int>(first);
    }
    // When parsing fails, target is left as it was.
    target = t;
    return true;
}

FaultTable::FaultTable(std::vector<std::string> kinds, std::vector<Timed> timed)
    : kinds_(std::move(kinds)), timed_(std::move(timed))
{
}

std::string FaultTable::command(const std::vector<std::string>& words)
{
    if (words.size() == 2 && words[1] == "clear") {
        entries_.clear();
        return "ok";
    }
    if (words.size() != 4)
        return "error expected: fault <kind> <target> on|off|<ms>, or fault clear";
    const std::string& kind = words[1];
    if (std::find(kinds_.begin(), kinds_.end(), kind) == kinds_.end())
        return "error unknown fault " + kind + " (known: " + kindList() + ")";
    Target target;
    if (!parseTarget(words[2], target))
        return "error bad target " + words[2] + " (*, NAME or NAME/FIRST)";
    // Timed kinds take milliseconds and use their onMs for "on". Other kinds take only on (1) or
    // off (0).
    const auto timed = std::find_if(timed_.begin(), timed_.end(), [&](const Timed& t) { return t.kind == kind; });
    int value = 0;
    if (words[3] == "on") {
        value = timed == timed_.end() ? 1 : timed->onMs;
    } else if (words[3] != "off") {
        long ms = 0;
        if (timed == timed_.end() || !parseInt(words[3], 0, 600000, ms))
            return timed == timed_.end() ? "error expected on or off: " + words[3]
                                         : "error expected on, off or milliseconds: " + words[3];
        value = static_cast<int>(ms);
    }
    // An "off" setting stays as an entry with value 0 rather than being removed, which lets a
    // narrower off outweigh a wider on in value(). Since each kind and target pair has one entry,
    // repeats overwrite.
    const auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.kind == kind && e.target.name == target.name && e.target.first == target.first;
    });
    if (same != entries_.end())
        same->value = value;
    else
        entries_.push_back({kind, target, value});
    return "ok";
}

int FaultTable::value(const std::string& kind, const std::string& name, int first) const
{
    const Entry* best = nullptr;
    for (const Entry& e : entries_) {
        // parseTarget gives rank 0 to "*", 1 to NAME and 2 to NAME/N, and each kind and target has
        // one entry. So at most one entry of each rank matches, and the highest rank wins.
        if (e.kind == kind && e.target.matches(name, first) && (!best || e.target.rank() >= best->target.rank()))
            best = &e;
    }
    return best ? best->value : 0;
}

std::string FaultTable::list() const
{
    std::string text;
    for (const Entry& e : entries_) {
        // Entries that are off are still stored, but list leaves them out.
        if (e.value == 0)
            continue;
        if (!text.empty())
            text += ", ";
        text += e.kind + " " + e.target.text();
        if (std::any_of(timed_.begin(), timed_.end(), [&](const Timed& t) { return t.kind == e.kind; }))
            text += " " + std::to_string(e.value);
    }
    return text.empty() ? "none" : text;
}

std::string FaultTable::kindList() const
{
    std::string text;
    for (const auto& kind : kinds_)
        text += (text.empty() ? "" : " ") + kind;
    return text;
}

std::vector<Piece> deliver(std::string reply, const FaultTable& faults, const std::string& name, int first)
{
    // A kind with no entry for this question gives 0.
    const auto on = [&](const char* kind) { return faults.value(kind, name, first); };
    if (on("silent"))
        return {};
    // The steps run in this order, so lone-lf together with no-lf leaves an empty reply, which
    // Output::send drops.
    if (on("lone-lf"))
        reply = "\n";
    if (on("no-lf") && !reply.empty() && reply.back() == '\n')
        reply.pop_back();
    if (on("trailing"))
        reply += trailingText;
    std::vector<Piece> pieces;
    const int late = on("late");
    // The late wait goes on the first piece. With noise, the noise line comes late and the reply
    // follows it at once.
    if (on("noise")) {
        pieces.push_back({noiseLine, late});
        pieces.push_back({reply, 0});
    } else {
        pieces.push_back({reply, late});
    }
    // Split cuts the last piece (the reply, after any noise) at its middle: "ABCDE\r\n" sends
    // "ABC", then "DE\r\n" after the pause.
    if (const int pause = on("split"); pause > 0 && pieces.back().bytes.size() > 1) {
        std::string& whole = pieces.back().bytes;
        std::string rest = whole.substr(whole.size() / 2);
        whole.resize(whole.size() / 2);
        pieces.push_back({std::move(rest), pause});
    }
    return pieces;
}

std::string lowerCaseChecksumReply(const std::function<std::string(int nudge)>& build)
{
    std::string reply = build(0);
    // Nudges 1 to 99 are tried in turn. If none gives a checksum letter, the reply from nudge 99
    // comes back with nothing to lower.
    for (int nudge = 1; nudge < 100 && !checksumHasLetter(reply); ++nudge)
        reply = build(nudge);
    return checksumLowerCase(reply);
}

} // namespace simkit
