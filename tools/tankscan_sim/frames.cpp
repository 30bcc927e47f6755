/*
 * Builds and checks Saab frames as text: header, question and block put outgoing frames together
 * with their checksum, numberField, inactiveField and errorField make the fixed-width fields, and
 * parse judges one incoming frame, giving a reason when it is malformed. parse checks length and
 * CR LF first, then the header, the exact length and the checksum, and only then reads the fields
 * of a write block through readWrittenField. otherHeader and notNumeric change parts of a reply
 * before its checksum is computed. Everything works on text alone, with no shared state.
 */
#include "tools/tankscan_sim/frames.h"

#include "tools/simkit/text.h"

#include <cstdio>
#include <cstdlib>

namespace tankscansim {

namespace {

using simkit::digitsValue;
using simkit::isDigits;

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

Parsed malformed(std::string reason)
{
    Parsed p;
    p.reason = std::move(reason);
    return p;
}

// The checksum before CR LF; empty when it is right.
std::string checksumFault(std::string_view f)
{
    // The last six characters are four checksum digits and CR LF; parse calls this only after
    // checking that the frame has at least eight characters and ends in CR LF, so the offsets stay
    // in range. The comparison is exact, so lower-case hexadecimal digits count as a wrong
    // checksum.
    const std::string sum = simkit::checksumHex(f.substr(0, f.size() - 6));
    if (f.substr(f.size() - 6, 4) == sum)
        return {};
    return "checksum " + std::string(f.substr(f.size() - 6, 4)) + ", expected " + sum;
}

} // namespace

std::optional<Layout> layoutOf(char letter)
{
    // Field sizes follow: V fields 5 characters, A fields 6, M fields 9.
    switch (letter) {
    case 'V':
    case 'v':
        return Layout{5, false};
    case 'A':
    case 'a':
        return Layout{5, true};
    case 'M':
    case 'm':
        return Layout{8, true};
    default:
        return std::nullopt;
    }
}

int shipIndex(std::string_view code)
{
    if (code.size() != 2)
        return -1;
    // Only the given code is raised to upper case; the codes in shipCodes are upper case already,
    // so "gm" and "GM" both give 6.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (int i = 0; i < 9; ++i) {
        if (upper(code[0]) == shipCodes[i][0] && upper(code[1]) == shipCodes[i][1])
            return i;
    }
    return -1;
}

std::string header(char letter, int first, int count, char second)
{
    char text[32];
    // ('V', 1, 3, 'A') gives "V0103A"; two digits is a minimum width, not a limit.
    std::snprintf(text, sizeof text, "%c%02d%02d%c", letter, first, count, second);
    return text;
}

std::string question(std::string_view head)
{
    return std::string(head) + simkit::checksumHex(head) + "\r\n";
}

std::string block(std::string_view head, std::string_view body)
{
    std::string text = std::string(head) + std::string(body);
    // The checksum covers header and body together.
    return text + simkit::checksumHex(text) + "\r\n";
}

std::string numberField(long value, std::size_t width)
{
    // max becomes 10 to the width; the range runs from width nines down to minus width-1 nines,
    // since "-" takes one place. For width 5 that is 99999 to -9999: -12 gives "-0012", 123456
    // gives "99999".
    long max = 1;
    for (std::size_t i = 0; i < width; ++i)
        max *= 10;
    const long high = max - 1;
    const long low = -(max / 10 - 1);
    value = value > high ? high : value < low ? low : value;
    char text[32];
    if (value < 0)
        std::snprintf(text, sizeof text, "-%0*ld", static_cast<int>(width) - 1, -value);
    else
        std::snprintf(text, sizeof text, "%0*ld", static_cast<int>(width), value);
    return text;
}

std::string inactiveField(std::size_t width)
{
    return std::string(width, '*');
}

std::string errorField(std::size_t width)
{
    // For width 5 this is "E0000".
    return "E" + std::string(width - 1, '0');
}

Parsed parse(std::string_view f)
{
    // Eight characters is the length of the ship question, the shortest frame accepted.
    if (f.size() < 8)
        return malformed("shorter than the ship question");
    if (f.substr(f.size() - 2) != "\r\n")
        return malformed("no CR LF at the end");
    const char letter = f[0];
    Parsed p;
    p.letter = letter;

    if (letter == 'S') {
        // The ship question has a single form and is matched whole.
        if (f != shipQuestion)
            return malformed("not the ship question SD0097");
        p.kind = Parsed::ShipRead;
        return p;
    }
    if (letter == 's') {
        if (f.substr(0, 2) != "sD")
            return malformed("ship write block not headed sD");
        // 2 for "sD", 2 for "MA", nine fields of 5, 4 checksum digits and CR LF make 55.
        if (f.size() != shipLength)
            return malformed("ship write block of " + std::to_string(f.size()) + " characters, expected 55");
        if (f.substr(2, 2) != "MA")
            return malformed("ship write block without MA");
        if (auto fault = checksumFault(f); !fault.empty())
            return malformed(fault);
        const Layout ship{shipWidth, false};
        for (std::size_t i = 0; i < 9; ++i) {
            const std::string_view field = f.substr(4 + i * shipWidth, shipWidth);
            if (readWrittenField(field, ship).kind == WrittenField::Bad)
                return malformed(std::string("ship field ") + shipCodes[i] + " " + simkit::quoted(field) + " is no value");
            p.fields.emplace_back(field);
        }
        p.kind = Parsed::ShipWrite;
        return p;
    }

    const auto layout = layoutOf(letter);
    if (!layout)
        return malformed(std::string("unknown block letter ") + simkit::quoted(f.substr(0, 1)));
    if (f.size() < questionLength)
        return malformed("shorter than a question");
    // Position and count must be digits: "V0103A" gives first 1, count 3 and second 'A'; the
    // second letter may be any letter.
    if (!isDigits(f.substr(1, 2)) || !isDigits(f.substr(3, 2)))
        return malformed("position or count not two digits");
    if (!isLetter(f[5]))
        return malformed("no letter at position 6");
    p.first = digitsValue(f.substr(1, 2));
    p.count = digitsValue(f.substr(3, 2));
    p.second = f[5];
    if (p.count < 1)
        return malformed("count 00");
    // Lower case marks a write block. It is 12 characters (6 header, 4 checksum, 2 line end) plus
    // its fields, so an A write with count 3 is 12 + 6 * 3 = 30; a question is 12 whatever its
    // count.
    const bool write = letter >= 'a' && letter <= 'z';
    const std::size_t expected = write ? 12 + layout->field() * static_cast<std::size_t>(p.count) : questionLength;
    if (f.size() != expected)
        return malformed(std::string(write ? "write block" : "question") + " of " + std::to_string(f.size())
                         + " characters, expected " + std::to_string(expected));
    // The checksum is checked only once the length fits, so its place is known.
    if (auto fault = checksumFault(f); !fault.empty())
        return malformed(fault);
    if (!write) {
        p.kind = Parsed::Read;
        return p;
    }
    // Fields are kept as sent, status included; the first bad field makes the whole block
    // malformed and no fields come back.
    for (int i = 0; i < p.count; ++i) {
        const std::string_view field = f.substr(6 + static_cast<std::size_t>(i) * layout->field(), layout->field());
        if (readWrittenField(field, *layout).kind == WrittenField::Bad)
            return malformed("field " + std::to_string(i + 1) + " " + simkit::quoted(field) + " is no value");
        p.fields.emplace_back(field);
    }
    p.kind = Parsed::Write;
    return p;
}

WrittenField readWrittenField(std::string_view field, const Layout& layout)
{
    WrittenField w;
    if (field.size() != layout.field())
        return w;
    const std::string_view value = field.substr(0, layout.width);
    if (layout.status) {
        // A status other than '0' or '1' makes the field Bad even when its number is good.
        w.status = field.back();
        if (w.status != '0' && w.status != '1')
            return WrittenField{};
    }
    // The not-available mark is all "*" or a blank then "*": "*****" or " ****" at width 5.
    if (value == inactiveField(layout.width) || value == " " + inactiveField(layout.width - 1)) {
        w.kind = WrittenField::NotAvailable;
        return w;
    }
    const char lead = value[0];
    // The first character may be a blank, "-" or a digit and the rest only digits: " 0007" reads
    // 7, "-0007" reads -7, "01234" reads 1234, "01/34" is Bad.
    if ((lead != ' ' && lead != '-' && (lead < '0' || lead > '9')) || !isDigits(value.substr(1)))
        return WrittenField{};
    const std::string digits(lead == ' ' || lead == '-' ? value.substr(1) : value);
    w.value = std::strtol(digits.c_str(), nullptr, 10) * (lead == '-' ? -1 : 1);
    w.kind = WrittenField::Number;
    return w;
}

std::string otherHeader(std::string head)
{
    // Z wraps to A and z to a, so the header keeps a letter there.
    if (!head.empty())
        head.back() = head.back() == 'Z' ? 'A' : head.back() == 'z' ? 'a' : static_cast<char>(head.back() + 1);
    return head;
}

std::string notNumeric(std::string field)
{
    // The slash goes at index size / 2: index 2 of a five-character field.
    if (!field.empty())
        field[field.size() / 2] = '/';
    return field;
}

} // namespace tankscansim
