/*
 * Small text helpers for the simulators: they split control words and check numbers, and they
 * compute, read and change the four hex digit checksum that sits just before a frame's CRLF.
 */
#include "tools/simkit/text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace simkit {

namespace {

// Position of the checksum in a frame that ends in "CCCC\r\n"; npos when
// the frame cannot hold one.
std::size_t checksumAt(std::string_view frame)
{
    // The checksum is the four characters before the final CRLF, so a frame needs at least six
    // bytes.
    if (frame.size() < 6 || frame.substr(frame.size() - 2) != "\r\n")
        return std::string_view::npos;
    return frame.size() - 6;
}

} // namespace

std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> result;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        result.push_back(w);
    return result;
}

bool parseInt(const std::string& text, long lo, long hi, long& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // errno catches overflow and *end catches text after the number; strtol still skips leading
    // blanks.
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool parseNumber(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Infinite and NaN results are refused. This also refuses a value that overflows, since strtod
    // then returns infinity.
    if (*end != '\0' || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

bool isDigits(std::string_view text)
{
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return !text.empty();
}

// Assumes digits only, as isDigits checks; "123" gives 123.
int digitsValue(std::string_view digits)
{
    int n = 0;
    for (const char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

std::string checksumHex(std::string_view text)
{
    // Adds the bytes as unsigned values and keeps the low 16 bits as four upper-case hex digits:
    // "AB" sums to 131 and gives "0083".
    unsigned long sum = 0;
    for (const char c : text)
        sum += static_cast<unsigned char>(c);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04lX", sum & 0xFFFFu);
    return digits;
}

std::string checksumOffByOne(std::string frame)
{
    const std::size_t at = checksumAt(frame);
    if (at == std::string::npos)
        return frame;
    // The old checksum is read as hex and one is added, wrapping "FFFF" to "0000".
    const unsigned long value = std::strtoul(frame.substr(at, 4).c_str(), nullptr, 16);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04lX", (value + 1) & 0xFFFFu);
    frame.replace(at, 4, digits);
    return frame;
}

std::string checksumLowerCase(std::string frame)
{
    const std::size_t at = checksumAt(frame);
    if (at == std::string::npos)
        return frame;
    // Only the four checksum characters change; letters elsewhere in the frame stay as they are.
    for (std::size_t i = at; i < at + 4; ++i) {
        if (frame[i] >= 'A' && frame[i] <= 'F')
            frame[i] = static_cast<char>(frame[i] - 'A' + 'a');
    }
    return frame;
}

bool checksumHasLetter(std::string_view frame)
{
    const std::size_t at = checksumAt(frame);
    if (at == std::string_view::npos)
        return false;
    for (std::size_t i = at; i < at + 4; ++i) {
        if (frame[i] >= 'A' && frame[i] <= 'F')
            return true;
    }
    return false;
}

std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace simkit
