/*
 * Pure text functions of the Saab block protocol. planBlocks groups tank definition rows into
 * blocks, and blockHeader with withTrailer turns a block into a question. checkReply, tankField
 * and fieldKind/fieldNumber check a reply and cut it into fields, while PadNumber, splitComplement
 * and writeField build the fields of write blocks. None of them keeps state: callers pass in the
 * rows, the question and the reply. A reply should pass checkReply before its fields are cut,
 * because tankField reads fixed offsets that only a reply of the checked length holds in full.
 */
#include "servers/tankscan/blocks.h"

#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "servers/template/charsum.h"

#include <cmath>
#include <limits>

namespace tankscan {

namespace {

// Two digits with a leading zero (3 gives "03"); a three-digit number is not cut, so callers keep
// first and count at 99 or below.
QByteArray twoDigits(int n)
{
    return QByteArray::number(n).rightJustified(2, '0');
}

bool isBlank(char c)
{
    return c == ' ';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// --- blocks -----------------------------------------------------------------

bool isShipDefinition(const QString& definition)
{
    // The first two characters are compared without case, so "SD", "sD", "sd", "Sd" and "SD0097"
    // all count.
    return definition.left(2).toLower() == QLatin1String("sd");
}

bool isWriteDefinition(const QString& definition)
{
    // A character that upper-casing changes is lower case, so "vA" writes and "VA" reads; a digit,
    // a symbol or an empty definition never writes.
    const QString first = definition.left(1);
    return first != first.toUpper();
}

Blocks planBlocks(const std::vector<BlockRow>& rows)
{
    Blocks out;
    bool shipRead = false;
    bool shipWrite = false;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const BlockRow& row = rows[static_cast<std::size_t>(i)];
        const int rowNumber = i + 1;
        // Out-of-range rows are listed by their number from 1 and join nothing; a following row
        // cannot continue the previous block, since its row number no longer follows.
        if (row.position < 0 || row.position > MaxPosition) {
            out.outOfRange.push_back(rowNumber);
            continue;
        }
        if (!out.blocks.empty()) {
            BlockPlan& last = out.blocks.back();
            // Only the row right after the block's last one: the fields of a
            // block are its rows in file order.
            if (last.definition == row.definition && row.position == last.first + last.rowCount
                && rowNumber == last.firstRow + last.rowCount && last.rowCount < MaxBlockRows) {
                ++last.rowCount;
                continue;
            }
        }
        QString definition = row.definition;
        // Ship rows are mapped only after the join test; a second ship read or write row that did
        // not join is dropped without being listed in outOfRange.
        if (definition == QLatin1String("sD") || definition == QLatin1String("sd")) {
            if (shipWrite)
                continue;
            shipWrite = true;
            definition = QStringLiteral("sD");
        } else if (definition == QLatin1String("SD")) {
            if (shipRead)
                continue;
            shipRead = true;
            definition = QString::fromLatin1(ShipReadDefinition);
        }
        out.blocks.push_back({definition, row.position, 1, rowNumber});
    }
    return out;
}

QByteArray blockHeader(const QString& definition, int first, int count)
{
    // "VA", 1, 3 gives "V0103A"; of "SD0097" only "S" and "D" are used.
    const QByteArray d = definition.toLatin1();
    return d.left(1) + twoDigits(first) + twoDigits(count) + d.mid(1, 1);
}

QByteArray withTrailer(const QByteArray& text)
{
    return text + servers::charSum(text) + "\r\n";
}

// --- layouts ----------------------------------------------------------------

std::optional<Layout> tankLayout(char letter)
{
    switch (letter) {
    case 'V': case 'v': return Layout{5, false};
    case 'A': case 'a': return Layout{5, true};
    case 'M': case 'm': return Layout{8, true};
    default: return std::nullopt;
    }
}

std::optional<int> replyLength(char letter, int rows)
{
    if (letter == 'S')
        return ShipBlockLength;
    const std::optional<Layout> layout = tankLayout(letter);
    // Only upper-case letters have a length, so a lower-case write block gives nothing. Example:
    // "V" with 3 rows is 6 + 3 × 5 + 6 = 27 characters, "M" with 2 rows 6 + 2 × 9 + 6 = 30.
    if (!layout || letter != QChar::fromLatin1(letter).toUpper().toLatin1())
        return std::nullopt;
    return HeaderLength + layout->field() * rows + TrailerLength;
}

// --- replies ----------------------------------------------------------------

QByteArray receivedChecksum(const QByteArray& reply)
{
    return reply.size() < TrailerLength ? QByteArray() : reply.mid(reply.size() - TrailerLength, 4);
}

QByteArray calculatedChecksum(const QByteArray& reply)
{
    return reply.size() < TrailerLength ? QByteArray() : servers::charSum(reply.left(reply.size() - TrailerLength));
}

ReplyCheck checkReply(const QByteArray& reply, const QByteArray& question, int rows, bool checkChecksum)
{
    // An empty question gives '\0', which has no layout; TimedOut is never returned here, the
    // caller tests the time-out first.
    const char letter = question.isEmpty() ? '\0' : question.at(0);
    const std::optional<int> length = replyLength(letter, rows);
    if (!length)
        return ReplyCheck::NoLayout;
    if (reply.size() != *length)
        return ReplyCheck::WrongLength;
    if (checkChecksum && receivedChecksum(reply) != calculatedChecksum(reply))
        return ReplyCheck::WrongChecksum;
    const int header = letter == 'S' ? ShipHeaderLength : HeaderLength;
    if (reply.left(header) != question.left(header))
        return ReplyCheck::WrongHeader;
    return ReplyCheck::Ok;
}

QByteArray tankField(const QByteArray& reply, const Layout& layout, int i)
{
    // Example: in an "A" reply tank 2 starts at 6 + 2 × 6 = 18, and its five characters leave the
    // status character out.
    return reply.mid(HeaderLength + i * layout.field(), layout.width);
}

std::optional<double> fieldNumber(const QByteArray& field, QChar decimalSeparator)
{
    const char separator = decimalSeparator.toLatin1();
    int i = 0;
    const int n = static_cast<int>(field.size());
    while (i < n && isBlank(field[i]))
        ++i;
    int end = n;
    while (end > i && isBlank(field[end - 1]))
        --end;
    bool negative = false;
    if (i < end && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    double whole = 0;
    int digits = 0;
    while (i < end && isDigit(field[i])) {
        whole = whole * 10 + (field[i] - '0');
        ++i;
        ++digits;
    }
    double fraction = 0;
    // A separator outside Latin-1 became '\0' and turns off the fraction; after a separator at
    // least one digit must follow, so "12." fails while ".5" passes.
    if (i < end && separator != '\0' && field[i] == separator) {
        ++i;
        double scale = 0.1;
        int decimals = 0;
        while (i < end && isDigit(field[i])) {
            fraction += (field[i] - '0') * scale;
            scale /= 10;
            ++i;
            ++decimals;
        }
        if (decimals == 0)
            return std::nullopt;
        digits += decimals;
    }
    // Anything left before the trailing blanks, or no digit at all (a lone "-"), fails; " -12.5 "
    // with '.' gives -12.5.
    if (i != end || digits == 0)
        return std::nullopt;
    const double value = whole + fraction;
    return negative ? -value : value;
}

FieldKind fieldKind(const QByteArray& field, QChar decimalSeparator)
{
    // The first character is tested untrimmed and "*" before "E", so " *" is simply not numeric.
    if (field.startsWith('*'))
        return FieldKind::NotActivated;
    if (field.startsWith('E'))
        return FieldKind::SystemError;
    return fieldNumber(field, decimalSeparator) ? FieldKind::Number : FieldKind::NotNumeric;
}

// --- write blocks -----------------------------------------------------------

QString PadNumber(const QString& text, int width, QChar fill, bool fillRight)
{
    QString out;
    if (!text.isEmpty())
        out = QString::number(runtime::toInt32(runtime::textToDouble(text)));
    while (out.size() < width) {
        if (fillRight)
            out += fill;
        else
            out.prepend(fill);
    }
    // Example: "-12", width 5, fill '0' on the left gives "00-12", then "-0012"; filled on the
    // right, "-1200" keeps its sign in front.
    const qsizetype minus = out.indexOf(QLatin1Char('-'));
    if (minus > 0) {
        out[minus] = fill;
        out[0] = QLatin1Char('-');
    }
    return out;
}

Split splitComplement(double value, bool complement)
{
    Split s{value, '0', false};
    if (!complement)
        return s;
    // Tested from the largest limit down, the first one exceeded wins: 600,000,000 gives
    // -400,000,000 and 6,000,000 gives -4,000,000; exactly 5,000,000 stays, with status '0'.
    const double limits[][2] = {{500'000'000, 1'000'000'000}, {50'000'000, 100'000'000}, {5'000'000, 10'000'000}};
    for (const auto& l : limits) {
        if (value > l[0]) {
            s = {value - l[1], '1', true};
            break;
        }
    }
    return s;
}

QByteArray writeField(const WriteSource& source, int width, bool isSigned, bool withStatus)
{
    QByteArray field;
    if (!source.writable) {
        field = isSigned ? ' ' + QByteArray(width - 1, '*') : QByteArray(width, '*');
        if (withStatus)
            field += '1';
        return field;
    }
    if (source.gain == 0.0)
        runtime::raise(runtime::err::DivisionByZero);
    const double raw = (source.value - source.offset) / source.gain;
    if (!std::isfinite(raw))
        runtime::raise(runtime::err::Overflow);
    // Through the number's text, as the field is formed from it.
    const int32_t whole = runtime::toInt32(raw);
    // Example: value 250, offset 0, gain 2 gives 125, so width 5 gives "00125", which a signed
    // field sends as " 0125"; -12 gives "-0012".
    field = PadNumber(QString::number(whole), width, QLatin1Char('0'), false).toLatin1();
    // A wider number is refused rather than cut, so 123456 at width 5 never reaches a block.
    if (field.size() > width)
        runtime::raise(runtime::err::Overflow, {}, QStringLiteral("Field wider than %1 characters: %2").arg(width).arg(QString::fromLatin1(field)));
    if (isSigned && field.startsWith('0'))
        field[0] = ' ';
    if (withStatus)
        field += source.status;
    return field;
}

} // namespace tankscan
