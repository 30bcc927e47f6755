/*
 * Dc2000 takes each frame from simkit's text protocol in frame(), where parse sorts it into a read
 * question, a write frame or a malformed one. Questions go through reply and build, which put
 * together the fields of each tank from value, field and record and then apply the reply faults
 * that are on for the request and first tank. Write frames are stored per request and tank and
 * reported by written. ownCommand handles the configuration lines, which fill the maps that
 * replies read from.
 */
#include "tools/dcpoll_sim/simulation.h"

#include "tools/simkit/text.h"

#include <cmath>
#include <cstdio>

namespace dcpollsim {

using simkit::parseInt;
using simkit::quoted;

namespace {

// Handed to TextProtocol; build and reply ask faults().on for these same names with the question's
// request and first tank.
const std::vector<std::string> replyFaults = {"checksum",      "checksum-case", "request",    "error-byte",
                                              "error-reply",   "length",        "length-digits", "range",
                                              "few-fields",    "not-numeric"};

// The decimals of a number as written: "12.345" has 3.
int decimalsOf(const std::string& text)
{
    // Counts characters after the first '.', so "12" and "1e-3" both have 0 decimals.
    const auto point = text.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

bool parseRequest(const std::string& text, std::string& request)
{
    // Only exactly two digits pass, e.g. "22" or "05"; "5" and "220" are refused.
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
        return false;
    request = text;
    return true;
}

bool parseTank(const std::string& text, int& tank)
{
    // 0 to 999 is what a three-digit tank field can hold.
    long v = 0;
    if (!parseInt(text, 0, 999, v))
        return false;
    tank = static_cast<int>(v);
    return true;
}

std::string numberText(double value)
{
    char text[64];
    // %.15g drops trailing zeros, so a written 12.50 reports as "12.5".
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// Order matters: record() pairs entry i with fixedTrim, fixedList, measuredTrim, measuredList, and
// only entry 0 takes the nudge.
const char* const recordNames[] = {"fixed-trim", "fixed-list", "measured-trim", "measured-list"};

} // namespace

const char Dc2000::usage[] =
    "  value <req> <tank> <start> [<step per second> [<min> <max>]]\n"
    "                      a tank's value; its decimals are those of <start>\n"
    "  offscan <req> <tank> on|off      answer \" OFFSCAN\" for the tank\n"
    "  width <req> 8 | width <req> 7 [<letter>]\n"
    "                      8-character fields, or a letter (default M) and 7;\n"
    "                      requests 23, 29 and 34 start with 7\n"
    "  record trim|list <word>          request 28's status words (MEASURED, FIXED, ...)\n"
    "  record fixed-trim|fixed-list|measured-trim|measured-list <start> [<step> [<min> <max>]]\n"
    "  get <req> <tank>    -> field <req> <tank> \"<field>\" (request 28: record \"<data>\")\n"
    "  written <req> <tank>\n"
    "                      -> written <req> <tank> count <n> \"<field>\" value <number> [unit U|L]\n"
    "                         | ... \"<field>\" offscan | written <req> <tank> none\n"
    "    faults of a reply: checksum (one more), checksum-case (lower-case digits), request\n"
    "    (another number), error-byte (E), error-reply (E and no fields: 20 characters),\n"
    "    length (one more), length-digits (a letter in it), range (tanks one on), few-fields\n"
    "    (the last left out), not-numeric (12/3.4 for the first value; request 28: for its\n"
    "    four values)\n";

Dc2000::Dc2000(Clock::time_point now)
    : TextProtocol(replyFaults), start_(now)
{
    // These requests start with 'M' and 7-character numbers; "width <req> 8" erases the entry.
    for (const char* request : {"23", "29", "34"})
        sevenChar_[request] = 'M';
    // Every record value starts its ramp at construction time and shows 3 decimals.
    const auto ramp = [now](double start, double perSecond, double min, double max) {
        return Value{simkit::Ramp{start, perSecond, true, min, max, now}, 3};
    };
    // The fixed trim and list have zero step and min equal to max, so they stay at 0.5 and -0.3;
    // the measured ones move 0.002 and -0.001 per second.
    recordValues_["fixed-trim"] = ramp(0.5, 0, 0.5, 0.5);
    recordValues_["fixed-list"] = ramp(-0.3, 0, -0.3, -0.3);
    recordValues_["measured-trim"] = ramp(0.8, 0.002, -2, 2);
    recordValues_["measured-list"] = ramp(-0.4, -0.001, -3, 3);
}

Value Dc2000::value(const Key& key) const
{
    const auto it = values_.find(key);
    if (it != values_.end())
        return it->second;
    const int tank = key.second;
    // An unconfigured tank's start depends on tank and request: tank 7 of "22" gives 1.0 + 0.37·7
    // + 0.1·((50+50) % 5) = 3.59, and odd tanks fall 0.01 per second, bounded to 0.3..19.9, timed
    // from start_.
    const double start = 1.0 + 0.37 * (tank % 20) + 0.1 * ((key.first[0] + key.first[1]) % 5);
    return Value{simkit::Ramp{start, tank % 2 ? -0.01 : 0.01, true, 0.3, 19.9, start_}, 3};
}

std::string Dc2000::field(const std::string& request, int tank, Clock::time_point now, int nudge) const
{
    const Key key{request, tank};
    if (offscan_.count(key))
        return " OFFSCAN";
    const Value v = value(key);
    // The nudge counts units of the last shown decimal: with 3 decimals, nudge 1 adds 0.001.
    const double number = simkit::rampPosition(v.ramp, now) + nudge * std::pow(10.0, -v.decimals);
    const auto seven = sevenChar_.find(request);
    // Without an entry the number fills all 8 characters; with one, the letter is followed by the
    // number in 7.
    if (seven == sevenChar_.end())
        return numberField(number, v.decimals, fieldWidth);
    return seven->second + numberField(number, v.decimals, fieldWidth - 1);
}

std::string Dc2000::record(Clock::time_point now, int nudge) const
{
    Record r;
    // Request 28 is always tank 1, so OFFSCAN is keyed on 28/1; the four values are still written.
    if (offscan_.count({recordRequest, 1}))
        r.lead = " OFFSCAN";
    r.trimStatus = trimStatus_;
    r.listStatus = listStatus_;
    std::string* fields[] = {&r.fixedTrim, &r.fixedList, &r.measuredTrim, &r.measuredList};
    for (int i = 0; i < 4; ++i) {
        const Value& v = recordValues_.at(recordNames[i]);
        // Only the first value, the fixed trim, takes the nudge.
        const double number = simkit::rampPosition(v.ramp, now) + (i == 0 ? nudge * std::pow(10.0, -v.decimals) : 0);
        *fields[i] = numberField(number, v.decimals, fieldWidth);
    }
    return recordData(r);
}

std::string Dc2000::build(const Parsed& q, Clock::time_point now, int nudge) const
{
    const auto on = [&](const char* kind) { return faults().on(kind, q.request, q.first); };
    // The length stays empty so assemble writes the right one, unless a length fault sets it
    // below.
    Frame f{q.request, ' ', {}, tankText(q.first), tankText(q.last), {}};
    const bool isRecord = q.request == recordRequest;
    if (isRecord) {
        f.data = record(now, nudge);
    } else {
        // The nudge goes only to the first tank not OFFSCAN: for tanks 1 to 3 with tank 1 OFFSCAN,
        // tank 2 is nudged and tank 3 is not.
        bool nudged = false;
        for (int tank = q.first; tank <= q.last; ++tank) {
            const bool offscan = offscan_.count({q.request, tank}) != 0;
            f.data += field(q.request, tank, now, !nudged && !offscan ? nudge : 0);
            nudged = nudged || !offscan;
        }
    }
    if (on("error-byte"))
        f.errorByte = 'E';
    // Applied after error-byte and before the faults that cut or replace fields, which then find
    // no data and do nothing.
    if (on("error-reply")) {
        // What the DC2000 answers when it cannot serve the question.
        f.errorByte = 'E';
        f.data.clear();
    }
    // request and range change the parts before assembly, so the checksum fits the spoiled frame.
    if (on("request"))
        f.request = otherRequest(q.request);
    if (on("range"))
        shiftRange(f);
    // Drops the last 8-character field, only when there is data.
    if (on("few-fields") && !f.data.empty())
        f.data.resize(f.data.size() - fieldWidth);
    if (on("not-numeric")) {
        // Request 28's values are its last four fields; others' the first.
        const std::size_t from = isRecord ? 3 * fieldWidth : 0;
        const std::size_t count = isRecord ? 4 : 1;
        for (std::size_t i = 0; i < count && from + (i + 1) * fieldWidth <= f.data.size(); ++i)
            f.data.replace(from + i * fieldWidth, fieldWidth, notNumericField);
    }
    // The right length is 8 per field plus 13, e.g. 29 for two fields, so this writes "030".
    if (on("length"))
        f.length = tankText(static_cast<int>(f.data.size() + 13 + 1));
    // Keeps the right length's last two digits behind an 'X': 29 becomes "X29".
    if (on("length-digits"))
        f.length = "X" + tankText(static_cast<int>(f.data.size() + 13)).substr(1);
    std::string text = assemble(f);
    // Applied last because it changes the finished text rather than a part of the frame.
    if (on("checksum"))
        text = simkit::checksumOffByOne(text);
    return text;
}

std::string Dc2000::reply(const Parsed& q, Clock::time_point now) const
{
    // Here build is passed to simkit as a function of the nudge instead of being called once with
    // nudge 0.
    if (faults().on("checksum-case", q.request, q.first))
        return simkit::lowerCaseChecksumReply([&](int nudge) { return build(q, now, nudge); });
    return build(q, now, 0);
}

void Dc2000::frame(const std::string& text, Clock::time_point now, simkit::Output& out)
{
    const Parsed p = parse(text);
    if (p.kind == Parsed::Malformed) {
        // Malformed frames are counted with parse's reason and never answered.
        countMalformed(p.reason, text);
        return;
    }
    if (p.kind == Parsed::Write) {
        // Never answered: the DC2000 takes the values and says nothing.
        countWrite();
        // Field i belongs to tank first + i: a write for tanks 3 to 5 stores at tanks 3, 4 and 5
        // of its request.
        for (std::size_t i = 0; i < p.fields.size(); ++i) {
            const Key key{p.request, p.first + static_cast<int>(i)};
            recordWritten(key, p.fields[i]);
            trace("written " + written(key));
        }
        return;
    }
    countQuestion();
    answer(out, reply(p, now), p.request, p.first, now);
}

std::string Dc2000::written(const Key& key) const
{
    const std::string head = key.first + " " + tankText(key.second);
    const Written* it = writtenAt(key);
    // Null when no write frame has carried a field for this request and tank.
    if (!it)
        return head + " none";
    const WrittenField w = readWrittenField(it->field);
    std::string text = head + " count " + std::to_string(it->count) + " " + quoted(it->field);
    // Only Offscan returns early; any other kind is printed with its value and unit.
    if (w.kind == WrittenField::Offscan)
        return text + " offscan";
    text += " value " + numberText(w.value);
    if (w.unit)
        text += std::string(" unit ") + w.unit;
    return text;
}

std::string Dc2000::ownCommand(const std::vector<std::string>& w, const std::string& line, Clock::time_point now)
{
    const std::string bad = "error " + line;
    const std::string& name = w[0];
    // Handled before the request-number check, since its second word is trim, list or a value
    // name.
    if (name == "record" && w.size() >= 3) {
        if ((w[1] == "trim" || w[1] == "list") && w.size() == 3) {
            // statusField right-aligns the word in one 8-character field, so longer words are
            // refused.
            if (w[2].size() > fieldWidth)
                return "error status word longer than 8 characters: " + w[2];
            (w[1] == "trim" ? trimStatus_ : listStatus_) = w[2];
            return "ok";
        }
        const auto it = recordValues_.find(w[1]);
        if (it == recordValues_.end())
            return bad;
        std::string error;
        if (!simkit::parseRamp(w, 2, now, it->second.ramp, error))
            return "error " + error;
        // Decimals follow the start as typed: "0.50" gives 2.
        it->second.decimals = decimalsOf(w[2]);
        return "ok";
    }

    std::string request;
    int tank = 0;
    // Known commands get the specific error for a bad request number, anything else the generic
    // one.
    if (w.size() < 2 || !parseRequest(w[1], request))
        return name == "value" || name == "offscan" || name == "width" || name == "get" || name == "written"
                   ? "error request number must be two digits: " + line
                   : bad;
    if (name == "width") {
        if (w.size() == 3 && w[2] == "8") {
            sevenChar_.erase(request);
            return "ok";
        }
        if ((w.size() == 3 || w.size() == 4) && w[2] == "7") {
            if (w.size() == 4 && w[3].size() != 1)
                return "error expected one letter: " + w[3];
            // Without a letter, 'M' is used, as for the requests that start with 7.
            sevenChar_[request] = w.size() == 4 ? w[3][0] : 'M';
            return "ok";
        }
        return bad;
    }
    if (w.size() < 3 || !parseTank(w[2], tank))
        return "error tank number must be 0 to 999: " + line;
    const Key key{request, tank};
    if (name == "value") {
        Value v;
        std::string error;
        if (!simkit::parseRamp(w, 3, now, v.ramp, error))
            return "error " + error;
        // "value 22 5 12.30 0.01" shows 2 decimals.
        v.decimals = decimalsOf(w[3]);
        values_[key] = v;
        return "ok";
    }
    if (name == "offscan" && w.size() == 4 && (w[3] == "on" || w[3] == "off")) {
        // Erasing a tank that is not OFFSCAN leaves the set unchanged.
        if (w[3] == "on")
            offscan_.insert(key);
        else
            offscan_.erase(key);
        return "ok";
    }
    if (name == "get" && w.size() == 3) {
        // For request 28 the tank is ignored and the whole record data is returned, unnudged.
        if (request == recordRequest)
            return "record " + quoted(record(now, 0));
        return "field " + request + " " + tankText(tank) + " " + quoted(field(request, tank, now, 0));
    }
    if (name == "written" && w.size() == 3)
        return "written " + written(key);
    return bad;
}

} // namespace dcpollsim
