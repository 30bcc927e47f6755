/*
 * Builds and checks the text frames of the DC poll protocol. assemble lays out "$", request, error
 * byte, a three-digit length, first and last tank, data, a blank, a four-character checksum and CR
 * LF. parse takes a received frame apart in that same order and stops at the first rule broken,
 * returning the reason. A frame with no data is a read. A frame with data is a write whose fields
 * must each pass readWrittenField. numberField, statusField and recordData format reply data,
 * while otherRequest and shiftRange derive a neighbouring request number or tank range.
 */
#include "tools/dcpoll_sim/frames.h"

#include "tools/simkit/text.h"

#include <cmath>
#include <cstdio>

namespace dcpollsim {

namespace {

using simkit::digitsValue;
using simkit::isDigits;

// Makes a result that holds only the reason; parse returns one at each check that fails.
Parsed malformed(std::string reason)
{
    Parsed p;
    p.reason = std::move(reason);
    return p;
}

// Blanks, then an optional "-", digits and an optional "." or "," with
// digits, filling the text to its end.
bool readNumber(std::string_view text, double& value)
{
    // Blanks are skipped only at the front, so the number must run to the end of the text. "
    // -12,5" gives -12.5, while "12," and "-.5" fail for lack of digits after or before the
    // separator.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    std::string plain;
    if (i < text.size() && text[i] == '-')
        plain += text[i++];
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        plain += text[i++];
        ++digits;
    }
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        // A comma becomes a point so the text handed to strtod always uses the point.
        plain += '.';
        ++i;
        std::size_t decimals = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            plain += text[i++];
            ++decimals;
        }
        if (decimals == 0)
            return false;
    }
    if (digits == 0 || i != text.size())
        return false;
    value = std::strtod(plain.c_str(), nullptr);
    return true;
}

} // namespace

std::string assemble(const Frame& frame)
{
    // An empty length is computed as data plus 13, so the whole frame is always length + 7
    // characters, as parse demands: 24 data characters give "037" and a 44-character frame. A
    // length that is already set is used unchanged, even if it does not match.
    std::string length = frame.length;
    if (length.empty()) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%03zu", frame.data.size() + 13);
        length = digits;
    }
    std::string text = "$" + frame.request + frame.errorByte + length + frame.first + frame.last + frame.data + " ";
    // The checksum covers everything from "$" up to and including the blank before it.
    return text + simkit::checksumHex(text) + "\r\n";
}

std::string tankText(int tank)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", tank);
    return digits;
}

std::string question(std::string_view request, int first, int last)
{
    // A question has a blank error byte and no data, so its computed length is "013".
    return assemble(Frame{std::string(request), ' ', {}, tankText(first), tankText(last), {}});
}

Parsed parse(std::string_view f)
{
    // Checks go from the outside in: size, CR LF, "$", request, blank, length, tank numbers, the
    // blank before the checksum, the checksum itself, and only then the tank range and data.
    if (f.size() < questionLength)
        return malformed("shorter than a question");
    if (f.substr(f.size() - 2) != "\r\n")
        return malformed("no CR LF at the end");
    if (f[0] != '$')
        return malformed("no \"$\" at position 1");
    if (!isDigits(f.substr(1, 2)))
        return malformed("request number not two digits");
    if (f[3] != ' ')
        return malformed("no blank at position 4");
    if (!isDigits(f.substr(4, 3)))
        return malformed("length field not three digits");
    // A question of 20 characters needs "013" here; anything else is refused before the checksum
    // is looked at.
    if (static_cast<std::size_t>(digitsValue(f.substr(4, 3))) + 7 != f.size())
        return malformed("length field " + std::string(f.substr(4, 3)) + " but " + std::to_string(f.size())
                         + " characters");
    if (!isDigits(f.substr(7, 3)) || !isDigits(f.substr(10, 3)))
        return malformed("tank numbers not three digits");
    // Four checksum characters and CR LF follow this blank.
    const std::size_t end = f.size() - 7; // the blank before the checksum
    if (f[end] != ' ')
        return malformed("no blank before the checksum");
    const std::string sum = simkit::checksumHex(f.substr(0, end + 1));
    if (f.substr(end + 1, 4) != sum)
        return malformed("checksum " + std::string(f.substr(end + 1, 4)) + ", expected " + sum);

    Parsed p;
    p.request = std::string(f.substr(1, 2));
    p.first = digitsValue(f.substr(7, 3));
    p.last = digitsValue(f.substr(10, 3));
    const bool record = p.request == recordRequest;
    // Request 28 must name tanks 001 to 001, so its field count below is not tied to the tank
    // range.
    if (record && (p.first != 1 || p.last != 1))
        return malformed("request 28 not for tanks 001 to 001");
    if (p.last < p.first)
        return malformed("last tank before the first");
    const std::string_view data = f.substr(13, end - 13);
    if (data.empty()) {
        // A read asks for last − first + 1 tanks, and that many must fit in one reply.
        if (p.last - p.first + 1 > maxFields)
            return malformed("more tanks than a reply can hold");
        p.kind = Parsed::Read;
        return p;
    }
    if (data.size() % fieldWidth != 0)
        return malformed("data part of " + std::to_string(data.size()) + " characters, not whole fields");
    const std::size_t n = data.size() / fieldWidth;
    // Request 28 writes as many fields as it has rows, for tanks 001 to 001.
    if (!record && n != static_cast<std::size_t>(p.last - p.first + 1))
        return malformed(std::to_string(n) + " fields for tanks " + tankText(p.first) + " to " + tankText(p.last));
    // Each field must read as OFFSCAN or as a number with an optional unit letter; one bad field
    // refuses the whole frame.
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view field = data.substr(i * fieldWidth, fieldWidth);
        if (readWrittenField(field).kind == WrittenField::Bad)
            return malformed("field " + std::to_string(i + 1) + " " + simkit::quoted(field) + " is no value");
        p.fields.emplace_back(field);
    }
    p.kind = Parsed::Write;
    return p;
}

std::string numberField(double value, int decimals, std::size_t width)
{
    char text[64];
    // Decimals are dropped one at a time until the text fits. 12345.678 in width 6 with 2 decimals
    // gives "12345.68", then "12345.7", both too wide, then " 12346".
    for (int d = decimals; d >= 0; --d) {
        std::snprintf(text, sizeof text, "%*.*f", static_cast<int>(width), d, value);
        if (std::string_view(text).size() <= width)
            return text;
    }
    // Too large even without decimals: the largest number that fits.
    const double limit = std::pow(10.0, value < 0 ? static_cast<double>(width) - 1 : static_cast<double>(width)) - 1;
    std::snprintf(text, sizeof text, "%*.0f", static_cast<int>(width), value < 0 ? -limit : limit);
    return text;
}

std::string statusField(std::string_view word)
{
    // Words longer than a field are cut, and shorter ones are padded with blanks on the left.
    std::string field(word.substr(0, fieldWidth));
    return std::string(fieldWidth - field.size(), ' ') + field;
}

std::string recordData(const Record& r)
{
    return r.lead + statusField(r.trimStatus) + statusField(r.listStatus) + r.fixedTrim + r.fixedList + r.measuredTrim
           + r.measuredList;
}

WrittenField readWrittenField(std::string_view field)
{
    WrittenField w;
    // A field of the wrong width returns w as it was constructed.
    if (field.size() != fieldWidth)
        return w;
    if (field == " OFFSCAN") {
        w.kind = WrittenField::Offscan;
        return w;
    }
    std::string_view number = field;
    // A trailing U or L is kept as the unit, and the number is read from the characters before it.
    if (field.back() == 'U' || field.back() == 'L') {
        w.unit = field.back();
        number = field.substr(0, fieldWidth - 1);
    }
    if (readNumber(number, w.value))
        w.kind = WrittenField::Number;
    return w;
}

std::string otherRequest(std::string_view request)
{
    // Gives the next request number, so "27" becomes "28" and "99" wraps to "00"; anything that is
    // not two digits gives "99".
    if (request.size() != 2 || !isDigits(request))
        return "99";
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d", (digitsValue(request) + 1) % 100);
    return digits;
}

void shiftRange(Frame& frame)
{
    // Both tank numbers move up by one and wrap at 1000, so "999" becomes "000".
    frame.first = tankText((digitsValue(frame.first) + 1) % 1000);
    frame.last = tankText((digitsValue(frame.last) + 1) % 1000);
}

} // namespace dcpollsim
