#pragma once
// Saab blocks as the simulated tank gauging system reads and writes them.
// A question is the block letter, the first position and the count as two
// digits each, a second letter, the checksum of those six characters and
// CR LF ("V0103A015B"); the ship question is "SD0097". A reply or a write
// block is the header, fixed-width fields, the checksum of everything
// before it and CR LF: V fields are 5 characters, A fields 5 and a status
// character, M fields 8 and a status character; the ship block is 55
// characters. Pure functions of text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tankscansim {

// Width of the number and whether a status character follows, by the block
// letter (either case); nothing for letters that are no tank block.
struct Layout {
    std::size_t width;
    bool status;
    std::size_t field() const { return width + (status ? 1 : 0); }
};
std::optional<Layout> layoutOf(char letter);

constexpr std::size_t questionLength = 12;
constexpr std::size_t shipLength = 55;
constexpr std::size_t shipWidth = 5;
constexpr char shipQuestion[] = "SD0097\r\n";

// The ship block's nine fields in order. The reply's seventh field (GM) is
// one the server does not read; the write block has the same nine.
constexpr const char* shipCodes[9] = {"DF", "DA", "DS", "DP", "TR", "HE", "GM", "BM", "SF"};
int shipIndex(std::string_view code); // either case; -1 when none

// "V0103A": letter, first position, count, second letter.
std::string header(char letter, int first, int count, char second);

// A question: the header, its checksum and CR LF.
std::string question(std::string_view header);

// A reply or write block: header and body, checksum and CR LF.
std::string block(std::string_view header, std::string_view body);

// A number zero-filled to `width`, a negative one with "-" in front of the
// zeros ("-0012"); held at the largest (smallest) that fits.
std::string numberField(long value, std::size_t width);
// The marks of a quantity not activated in the system, and of an error.
std::string inactiveField(std::size_t width);
std::string errorField(std::size_t width);

// One frame from the server, judged field by field.
struct Parsed {
    enum Kind { Read, ShipRead, Write, ShipWrite, Malformed };
    Kind kind = Malformed;
    std::string reason;
    char letter = 0;
    int first = 0;
    int count = 0;
    char second = 0;
    std::vector<std::string> fields; // of a write block, each with its status character
};
Parsed parse(std::string_view frame);

// A field of a write block: a number zero-filled to the width ("01234"),
// with a blank for a leading zero when the quantity is signed (" 0007"),
// "-" in front when negative ("-0007"); or the not-available mark, all "*"
// or a blank and "*" for a signed quantity; then the status character.
struct WrittenField {
    enum Kind { Number, NotAvailable, Bad };
    Kind kind = Bad;
    long value = 0;
    char status = 0; // '0' or '1'; none without a status character
};
WrittenField readWrittenField(std::string_view field, const Layout& layout);

// The faults that change a reply's parts (the checksum then fits them).
// The header with its last character moved on ("V0103A" -> "V0103B").
std::string otherHeader(std::string header);
// The number with a slash in its middle ("01234" -> "01/34").
std::string notNumeric(std::string field);

} // namespace tankscansim
