#pragma once
// The character checksum of the line protocols: the sum of the character
// codes of a text as four upper-case hexadecimal digits. Frames carry one
// character per byte (0 to 255).

#include <QByteArray>

namespace core {
class Core;
}

namespace servers {

// The sum of the character codes, modulo 10000 hex, as four upper-case hex
// digits with leading zeros; empty for an empty text. Error 6 for a text
// longer than 32767 characters.
QByteArray charSum(const QByteArray& text);

// True when `field` is the checksum of `text`, by the same rule as charSum
// (so a sum above FFFF is checked modulo 10000 hex, as it was sent).
bool charSumMatches(const QByteArray& text, const QByteArray& field);

// charSum with its note: an empty text logs "There was no string to
// calculate checksum for" at level 1 and gives an empty checksum.
QByteArray CalcChecksum(core::Core& core, const QByteArray& text);

} // namespace servers
