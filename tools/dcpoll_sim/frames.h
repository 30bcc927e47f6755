#pragma once
// DC2000 frames as the simulated automation system reads and writes them:
// "$", a two-character request number, the error byte, a three-digit length
// field (the characters after it, CR LF included), the first and last tank
// as three digits, 8-character value fields, a blank, the checksum of all
// characters before it and CR LF. Pure functions of text.

#include <string>
#include <string_view>
#include <vector>

namespace dcpollsim {

constexpr std::size_t fieldWidth = 8;
// A frame without fields: "$22 013001005 0282\r\n".
constexpr std::size_t questionLength = 20;
// The most fields a reply's three-digit length field can count (8·n + 13).
constexpr int maxFields = (999 - 13) / 8;
// Request 28 is one record of trim and list, always asked for tank 1 to 1.
constexpr char recordRequest[] = "28";

// A frame's parts before the checksum; `length` empty means the right one.
struct Frame {
    std::string request;
    char errorByte = ' ';
    std::string length;
    std::string first;
    std::string last;
    std::string data;
};

// The frame as it goes on the line, checksum and CR LF included.
std::string assemble(const Frame& frame);

// A tank number as frames write it: three digits with leading zeros.
std::string tankText(int tank);

// The read question of a request for tanks first to last.
std::string question(std::string_view request, int first, int last);

// One frame from the server, judged position by position.
struct Parsed {
    enum Kind { Read, Write, Malformed };
    Kind kind = Malformed;
    std::string reason; // why it is malformed
    std::string request;
    int first = 0;
    int last = 0;
    std::vector<std::string> fields; // of a write frame
};
Parsed parse(std::string_view frame);

// A number right-aligned in `width` characters with `decimals` decimals,
// fewer when it would not fit; a number too large even without decimals
// is held at the largest (or smallest) that fits.
std::string numberField(double value, int decimals, std::size_t width);

// A status word of request 28's record, right-aligned: "MEASURED", "   FIXED".
std::string statusField(std::string_view word);

// Request 28's data: a leading field that carries no value, the status
// words of trim and list, the fixed trim and list, the measured trim and list.
struct Record {
    std::string lead = std::string(fieldWidth, ' ');
    std::string trimStatus = "MEASURED";
    std::string listStatus = "MEASURED";
    std::string fixedTrim, fixedList, measuredTrim, measuredList; // fields
};
std::string recordData(const Record& record);

// A field of a write frame: a number right-aligned in 8 characters, or in 7
// followed by "U" (ullage) or "L" (innage), with "." or "," as its decimal
// separator; or " OFFSCAN".
struct WrittenField {
    enum Kind { Number, Offscan, Bad };
    Kind kind = Bad;
    double value = 0;
    char unit = 0; // 'U', 'L' or none
};
WrittenField readWrittenField(std::string_view field);

// The frame's faults that change its parts (the checksum then fits them).
std::string otherRequest(std::string_view request);
void shiftRange(Frame& frame);
constexpr char notNumericField[] = "  12/3.4";

} // namespace dcpollsim
