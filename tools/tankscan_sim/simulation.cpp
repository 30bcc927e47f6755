/*
 * Simulates the Saab gauging system on TextProtocol: frame parses each incoming frame, counts
 * malformed ones, records write blocks without answering and answers questions with replies built
 * from per-quantity values and states. A quantity is keyed by its two-letter definition and a
 * position: "VA" and 3 for a tank block, "SD" or "sD" and an index into shipCodes for the ship
 * block. The control lines value and state fill those maps, get shows a field as a reply carries
 * it, and written shows what write blocks carried. Reply faults are applied while a reply is
 * built, some before its checksum and one after.
 */
#include "tools/tankscan_sim/simulation.h"

#include "tools/simkit/text.h"

#include <cmath>
#include <cstdio>

namespace tankscansim {

using simkit::parseInt;
using simkit::quoted;

namespace {

// Each name here is looked up by build or reply when a reply is made.
const std::vector<std::string> replyFaults = {"checksum", "checksum-case", "header", "extra-char", "not-numeric"};

constexpr char shipRead[] = "SD";
constexpr char shipWrite[] = "sD";

std::string twoDigits(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// "VA 3" for a tank block, "SD DF" for the ship block.
bool parseKey(const std::vector<std::string>& w, bool write, std::string& definition, int& position)
{
    // w[1] is the block, w[2] the position or ship code. Read keys take upper case (VA, SD), write
    // keys lower case (va, sD, and sd too), and the case must match write: "value VA 3" gives VA
    // and 3, "written sD GM" gives sD and 6.
    if (w.size() < 3 || w[1].size() != 2)
        return false;
    const char letter = w[1][0];
    if (w[1] == (write ? shipWrite : shipRead) || (write && w[1] == "sd")) {
        definition = write ? shipWrite : shipRead;
        position = shipIndex(w[2]);
        return position >= 0;
    }
    const bool lower = letter >= 'a' && letter <= 'z';
    if (!layoutOf(letter) || lower != write)
        return false;
    long v = 0;
    // Tank positions are 0 to 99, what two digits hold.
    if (!parseInt(w[2], 0, 99, v))
        return false;
    definition = w[1];
    position = static_cast<int>(v);
    return true;
}

const Layout shipLayout{shipWidth, false};

} // namespace

const char Saab::usage[] =
    "  value <block> <position> <start> [<step per second> [<min> <max>]]\n"
    "                      a quantity's raw value (rounded), <block> a read definition\n"
    "                      (VA, AT, MA, ...) or SD with a ship code (DF DA DS DP TR HE GM BM SF)\n"
    "  state <block> <position> ok|inactive|error   answer \"*\" or \"E\" fields\n"
    "  get <block> <position>  -> field <block> <position> \"<field>\"\n"
    "  written <block> <position>   <block> a write definition (va, ma, ...) or sD\n"
    "                      -> written <block> <position> count <n> \"<field>\" value <number> [status <c>]\n"
    "                         | ... \"<field>\" not-available [status <c>] | written <block> <position> none\n"
    "    faults of a reply: checksum (one more), checksum-case (lower-case digits), header\n"
    "    (its last character moved on), extra-char (one character too many), not-numeric\n"
    "    (a slash in the first number)\n";

Saab::Saab(Clock::time_point now)
    : TextProtocol(replyFaults), start_(now)
{
}

simkit::Ramp Saab::ramp(const Key& key) const
{
    // A ramp set by a value line wins; otherwise each quantity gets a default ramp that starts
    // when the simulator was made.
    const auto it = values_.find(key);
    if (it != values_.end())
        return it->second;
    const int p = key.second;
    if (key.first == shipRead) {
        // Draughts in cm, trim and list small and signed, GM, bending and shear.
        const double start[9] = {850, 905, 878, 877, -12, 3, 120, 4500, 2300};
        const double step[9] = {0.5, 0.7, 0.6, 0.6, -0.1, 0.05, 0, 2, -1};
        // p is the ship code index, 0 to 8, in shipCodes order, into both tables; the range -999
        // to 9999 is what a five-character field holds.
        return simkit::Ramp{start[p], step[p], true, -999, 9999, start_};
    }
    // Only M blocks have fields wider than 5 and get larger values: position 2 starts at 102000
    // with step 20, odd positions step negative. Others start at 1000 + 97 * position, 1291 for
    // position 3, with step 3 or -3.
    if (layoutOf(key.first[0])->width > shipWidth)
        return simkit::Ramp{100000.0 + 1000 * p, p % 2 ? -20.0 : 20.0, true, 0, 9000000, start_};
    return simkit::Ramp{1000.0 + 97 * p, p % 2 ? -3.0 : 3.0, true, 0, 30000, start_};
}

std::string Saab::field(const Key& key, const Layout& layout, Clock::time_point now, long nudge) const
{
    const auto state = states_.find(key);
    // A quantity without a state entry is ok.
    const State s = state == states_.end() ? State::Ok : state->second;
    std::string text;
    if (s == State::Inactive)
        text = inactiveField(layout.width);
    else if (s == State::Error)
        text = errorField(layout.width);
    else
        text = numberField(std::lround(simkit::rampPosition(ramp(key), now)) + nudge, layout.width);
    // The status is '0' for an ok quantity and '1' for an inactive or error one, so an A field in
    // error reads "E00001".
    if (layout.status)
        text += s == State::Ok ? '0' : '1';
    return text;
}

std::string Saab::build(const Parsed& q, Clock::time_point now, int nudge) const
{
    const bool ship = q.kind == Parsed::ShipRead;
    // Faults are looked up by definition ("VA") and the question's first position; the ship
    // question uses "SD" and first, which parse leaves at 0.
    const std::string definition = ship ? std::string(shipRead) : std::string{q.letter, q.second};
    const auto on = [&](const char* kind) { return faults().on(kind, definition, q.first); };
    std::string head = ship ? std::string(shipRead) : header(q.letter, q.first, q.count, q.second);
    // The ship reply is "SD", "00" and nine five-character fields: 55 characters with checksum and
    // CR LF.
    std::string body = ship ? "00" : "";
    const Layout layout = ship ? shipLayout : *layoutOf(q.letter);
    const int count = ship ? 9 : q.count;
    bool nudged = false;
    std::size_t firstNumber = std::string::npos;
    for (int i = 0; i < count; ++i) {
        const Key key{definition, ship ? i : q.first + i};
        const auto state = states_.find(key);
        // Only ok quantities carry a number. firstNumber records where the first one starts in
        // body and only that field gets the nudge, so not-numeric and the nudge hit the same
        // field; with no ok quantity neither applies.
        const bool numeric = state == states_.end() || state->second == State::Ok;
        if (numeric && firstNumber == std::string::npos)
            firstNumber = body.size();
        body += field(key, layout, now, numeric && !nudged ? nudge : 0);
        nudged = nudged || numeric;
    }
    // header, not-numeric and extra-char change the text before block computes the checksum, so
    // the checksum fits them; the checksum fault is applied afterwards to the finished frame.
    if (on("header"))
        head = otherHeader(head);
    if (on("not-numeric") && firstNumber != std::string::npos)
        body.replace(firstNumber, layout.width, notNumeric(body.substr(firstNumber, layout.width)));
    if (on("extra-char"))
        body += '0';
    std::string text = block(head, body);
    if (on("checksum"))
        text = simkit::checksumOffByOne(text);
    return text;
}

std::string Saab::reply(const Parsed& q, Clock::time_point now) const
{
    const std::string definition = q.kind == Parsed::ShipRead ? std::string(shipRead) : std::string{q.letter, q.second};
    // lowerCaseChecksumReply gets a builder instead of one reply; each call rebuilds the reply
    // with its first numeric field moved by the nudge given.
    if (faults().on("checksum-case", definition, q.first))
        return simkit::lowerCaseChecksumReply([&](int nudge) { return build(q, now, nudge); });
    return build(q, now, 0);
}

void Saab::frame(const std::string& text, Clock::time_point now, simkit::Output& out)
{
    const Parsed p = parse(text);
    switch (p.kind) {
    case Parsed::Malformed:
        countMalformed(p.reason, text);
        return;
    case Parsed::Write:
    case Parsed::ShipWrite: {
        // Never answered: the system takes the values and says nothing.
        countWrite();
        // Ship writes are keyed sD with the field index; tank writes by the lower-case definition
        // and first + i, so "v0403a" gives va 4, 5 and 6.
        const bool ship = p.kind == Parsed::ShipWrite;
        const std::string definition = ship ? std::string(shipWrite) : std::string{p.letter, p.second};
        const Layout layout = ship ? shipLayout : *layoutOf(p.letter);
        for (std::size_t i = 0; i < p.fields.size(); ++i) {
            const Key key{definition, ship ? static_cast<int>(i) : p.first + static_cast<int>(i)};
            recordWritten(key, p.fields[i]);
            trace("written " + written(key, layout));
        }
        return;
    }
    case Parsed::Read:
        countQuestion();
        // Delivery faults are found by definition and first position, for the ship question by SD
        // and 0.
        answer(out, reply(p, now), std::string{p.letter, p.second}, p.first, now);
        return;
    case Parsed::ShipRead:
        countQuestion();
        answer(out, reply(p, now), shipRead, 0, now);
        return;
    }
}

std::string Saab::written(const Key& key, const Layout& layout) const
{
    const bool ship = key.first == shipWrite;
    // Ship positions show as their code (GM), tank positions as two digits (04).
    const std::string head = key.first + " " + (ship ? std::string(shipCodes[key.second]) : twoDigits(key.second));
    const Written* it = writtenAt(key);
    if (!it)
        return head + " none";
    const WrittenField w = readWrittenField(it->field, layout);
    std::string text = head + " count " + std::to_string(it->count) + " " + quoted(it->field);
    // Stored fields passed parse, so they read as a number or as not-available.
    text += w.kind == WrittenField::NotAvailable ? " not-available" : " value " + std::to_string(w.value);
    if (w.status)
        text += std::string(" status ") + w.status;
    return text;
}

std::string Saab::ownCommand(const std::vector<std::string>& w, const std::string& line, Clock::time_point now)
{
    const std::string& name = w[0];
    std::string definition;
    int position = 0;
    if (name == "written") {
        // written takes write keys only, in exactly three words.
        if (w.size() != 3 || !parseKey(w, true, definition, position))
            return "error expected: written <write block va, ma, ...|sD> <position|ship code>: " + line;
        const Layout layout = definition == shipWrite ? shipLayout : *layoutOf(definition[0]);
        return "written " + written({definition, position}, layout);
    }
    if (name != "value" && name != "state" && name != "get")
        return "error " + line;
    if (!parseKey(w, false, definition, position))
        return "error expected: " + name + " <read block VA, MT, ...|SD> <position 0-99|ship code> ...: " + line;
    const Key key{definition, position};
    if (name == "value") {
        simkit::Ramp r;
        std::string error;
        // The words from index 3 on give start, step and range.
        if (!simkit::parseRamp(w, 3, now, r, error))
            return "error " + error;
        values_[key] = r;
        return "ok";
    }
    if (name == "state" && w.size() == 4) {
        // ok removes the entry, so the quantity answers its number again, its ramp untouched.
        if (w[3] == "ok")
            states_.erase(key);
        else if (w[3] == "inactive")
            states_[key] = State::Inactive;
        else if (w[3] == "error")
            states_[key] = State::Error;
        else
            return "error expected ok, inactive or error: " + w[3];
        return "ok";
    }
    if (name == "get" && w.size() == 3) {
        const Layout layout = definition == shipRead ? shipLayout : *layoutOf(definition[0]);
        const std::string where = definition == shipRead ? std::string(shipCodes[position]) : twoDigits(position);
        return "field " + definition + " " + where + " " + quoted(field(key, layout, now, 0));
    }
    // A state line without exactly one argument and a get line with extra words end here.
    return "error " + line;
}

} // namespace tankscansim
