#pragma once
// Small text helpers that the simulators share: control and configuration
// lines split into words, strict number parsing, and the character-sum
// checksum that the DC2000 and the Saab system put at the end of a frame
// as four upper-case hexadecimal digits, just before CR LF.

#include <string>
#include <string_view>
#include <vector>

namespace simkit {

// The blank-separated words of a line.
std::vector<std::string> words(const std::string& line);

// Whole-text integers and finite numbers; false when the text is not one or
// lies outside lo..hi.
bool parseInt(const std::string& text, long lo, long hi, long& out);
bool parseNumber(const std::string& text, double& out);

// True when the text is one or more decimal digits; the number they make.
bool isDigits(std::string_view text);
int digitsValue(std::string_view digits);

// The sum of the character codes (0 to 255) as four upper-case hexadecimal
// digits. Sums beyond FFFF keep their low 16 bits, so the text always has
// four digits.
std::string checksumHex(std::string_view text);

// A frame that ends in "CCCC\r\n" with its checksum spoiled: one more than
// the right value, or its hexadecimal letters in lower case (unchanged when
// the checksum has no letter). Frames too short to hold one stay as they are.
std::string checksumOffByOne(std::string frame);
std::string checksumLowerCase(std::string frame);

// True when the checksum of a frame that ends in "CCCC\r\n" has a letter,
// so that its lower-case form differs.
bool checksumHasLetter(std::string_view frame);

// A text shown on a control line: in double quotes, with control
// characters as \r, \n or \xHH, so every frame fits on one line.
std::string quoted(std::string_view text);

} // namespace simkit
