/*
 * Frames arrive as bytes in LineCutter, which hands back each one through its line feed, and
 * TextProtocol passes each to the simulator's frame, which counts it, records what a write carried
 * or queues a reply through answer with the delivery faults of the fault table. wakeAt reports
 * when the quiet time after the newest unfinished bytes ends, and wake then counts those bytes as
 * one malformed frame. Control lines go to command, which handles the shared ones and leaves the
 * rest to ownCommand. textSimulatorMain reads the options, runs config files and --fault lines
 * through command, then hands the protocol to serve.
 */
#include "tools/simkit/textprotocol.h"

#include "tools/simkit/text.h"

#include <cstdio>
#include <utility>

namespace simkit {

void LineCutter::append(std::string_view bytes, Clock::time_point now)
{
    // last_ is the time of the newest bytes, whole frame or not, so the quiet time is measured
    // from the latest byte and not from the start of an unfinished frame.
    buffer_.append(bytes);
    last_ = now;
}

std::optional<std::string> LineCutter::next()
{
    // Only the oldest complete frame leaves the buffer, so several frames from one append come out
    // one per call; for the buffer "A\nB\nC" the calls give "A\n", then "B\n", then nothing, and
    // "C" stays for later bytes.
    const auto end = buffer_.find('\n');
    if (end == std::string::npos)
        return std::nullopt;
    std::string frame = buffer_.substr(0, end + 1);
    buffer_.erase(0, end + 1);
    return frame;
}

std::optional<Clock::time_point> LineCutter::quietAt() const
{
    // No deadline while nothing waits, so a line whose bytes all ended in line feeds needs no
    // wake.
    if (buffer_.empty())
        return std::nullopt;
    return last_ + frameQuiet;
}

std::string LineCutter::takeRest()
{
    // The buffer is emptied as its content is returned, so the same bytes cannot be counted twice.
    return std::exchange(buffer_, std::string());
}

const char TextProtocol::commonUsage[] =
    "  fault <kind> <target> on|off|<ms>   switch a fault on or off; target * (every\n"
    "                      question), NAME or NAME/FIRST; late and split take milliseconds\n"
    "  fault clear         every fault off          faults     -> faults <list>|none\n"
    "    faults of delivery: silent, late <ms> (default 2000), split <ms> (a pause in the\n"
    "    middle, default 50), trailing (TRAILING after the line feed), no-lf, lone-lf (a\n"
    "    line feed alone for the reply), noise (a line NOISE ahead of the reply)\n"
    "  counts              -> counts questions <n> writes <n> malformed <n>\n"
    "  malformed           -> malformed <n> <last reason>|none\n"
    "  clear               zero the counts and forget the written fields\n"
    "  baud <n>            pace output at n baud (0: at once)\n"
    "  quit\n";

namespace {

std::vector<std::string> withDeliveryKinds(const std::vector<std::string>& replyFaults)
{
    // Delivery kinds come first, then the protocol's own, in one list for the fault table.
    std::vector<std::string> kinds = deliveryKinds;
    kinds.insert(kinds.end(), replyFaults.begin(), replyFaults.end());
    return kinds;
}

} // namespace

TextProtocol::TextProtocol(const std::vector<std::string>& replyFaults)
    : faults_(withDeliveryKinds(replyFaults), deliveryTimed)
{
}

void TextProtocol::received(std::string_view bytes, Clock::time_point now, Output& out)
{
    cutter_.append(bytes, now);
    // Every complete frame now in the buffer is handled, in arrival order, before the call
    // returns.
    while (auto f = cutter_.next()) {
        trace("<< " + quoted(*f));
        frame(*f, now, out);
    }
}

void TextProtocol::wake(Clock::time_point, Output&)
{
    // Whatever is still unterminated counts as one malformed frame; the cutter is then empty, so
    // wakeAt gives no deadline until new bytes arrive.
    const std::string rest = cutter_.takeRest();
    trace("<< " + quoted(rest));
    countMalformed("no line feed", rest);
}

std::string TextProtocol::command(const std::string& line, Clock::time_point now)
{
    const auto w = words(line);
    if (w.empty())
        return {};
    // A fault line with any number of words goes to the fault table, which gives its own answer;
    // the other shared lines must be the single word.
    if (w[0] == "fault")
        return faults_.command(w);
    if (w.size() == 1 && w[0] == "faults")
        return "faults " + faults_.list();
    if (w.size() == 1 && w[0] == "counts")
        return "counts questions " + std::to_string(questions_) + " writes " + std::to_string(writes_)
               + " malformed " + std::to_string(malformed_);
    // Only the reason of the latest malformed frame is kept; "none" while the count is zero.
    if (w.size() == 1 && w[0] == "malformed")
        return "malformed " + std::to_string(malformed_) + " " + (malformed_ ? lastMalformed_ : "none");
    if (w.size() == 1 && w[0] == "clear") {
        // The fault table is left as it is; only counts and written fields are forgotten.
        questions_ = writes_ = malformed_ = 0;
        lastMalformed_.clear();
        written_.clear();
        return "ok";
    }
    return ownCommand(w, line, now);
}

void TextProtocol::countMalformed(const std::string& reason, const std::string& frame)
{
    ++malformed_;
    lastMalformed_ = reason + ": " + quoted(frame);
    trace("malformed " + lastMalformed_);
}

void TextProtocol::recordWritten(const Place& place, const std::string& field)
{
    // operator[] makes an entry with count 0 for the first write to a place; each later write
    // replaces the field and adds one, so the count covers every frame while the field is the
    // newest.
    Written& w = written_[place];
    w.field = field;
    ++w.count;
}

const TextProtocol::Written* TextProtocol::writtenAt(const Place& place) const
{
    const auto it = written_.find(place);
    // The pointer points into the map and stays valid until clear empties it.
    return it == written_.end() ? nullptr : &it->second;
}

void TextProtocol::answer(Output& out, std::string reply, const std::string& name, int first, Clock::time_point now)
{
    // deliver cuts the reply into pieces by the delivery faults on for this question's name and
    // first position; waitMs of a piece is the pause before it, shown in the trace.
    const auto pieces = deliver(std::move(reply), faults_, name, first);
    for (const auto& piece : pieces)
        trace(">> " + quoted(piece.bytes) + (piece.waitMs ? " after " + std::to_string(piece.waitMs) + " ms" : ""));
    out.answer(pieces, now);
}

void TextProtocol::trace(const std::string& text) const
{
    if (trace_)
        std::fprintf(stderr, "%s\n", text.c_str());
}

int textSimulatorMain(int argc, char** argv, const char* name, const std::string& about, const char* ownUsage,
                      TextProtocol& protocol, Clock::time_point now)
{
    setProgramName(name);
    const std::string usage = std::string("usage: ") + name + " [options]\n" + about
                              + "  --config FILE       control lines to run at start, one a line ('#' starts a comment)\n"
                                "  --fault KIND:TARGET[:VALUE]\n"
                                "                      switch a fault on at start (repeatable), as \"fault\" below\n"
                                "  --trace             write the frames read and sent to standard error\n"
                              + lineUsage + "Control lines on standard input (the answer follows \"->\"; others answer ok):\n"
                              + ownUsage + TextProtocol::commonUsage;
    LineOptions line;
    std::vector<std::string> configs;
    std::vector<std::string> faultLines;
    // --help and --trace stand alone; every other option takes the next argument as its value.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            std::fputs(usage.c_str(), stdout);
            return 0;
        }
        if (option == "--trace") {
            protocol.setTrace(true);
            continue;
        }
        if (i + 1 >= argc)
            fail("missing value for " + option + "\n" + usage, 2);
        const std::string value = argv[++i];
        std::string error;
        // The line's own options are tried first; lineOption sets error when it knows the option
        // but not its value.
        if (lineOption(option, value, line, error)) {
            if (!error.empty())
                fail(error, 2);
        } else if (option == "--config") {
            configs.push_back(value);
        } else if (option == "--fault") {
            std::string parts = value;
            // late:*:500 becomes "fault late * 500"; with no value, silent:VA becomes "fault
            // silent VA on".
            for (char& c : parts)
                c = c == ':' ? ' ' : c;
            const auto w = words(parts);
            faultLines.push_back("fault " + parts + (w.size() == 2 ? " on" : ""));
        } else {
            fail("unknown option " + option + "\n" + usage, 2);
        }
    }
    // Config files run in the order given and all before any --fault line, wherever the options
    // stood, so --fault lines act after the config files.
    for (const auto& path : configs) {
        std::string error;
        if (!runConfigFile(path, protocol, now, error))
            fail(error, 2);
    }
    for (const auto& f : faultLines) {
        const std::string reply = protocol.command(f, now);
        // Any answer but "ok" from the fault table goes to fail with code 2 before serving starts.
        if (reply != "ok")
            fail("bad --fault (" + f + "): " + reply, 2);
    }
    return serve(line, protocol);
}

} // namespace simkit
