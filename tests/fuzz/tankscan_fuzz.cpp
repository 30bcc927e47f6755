// The Saab block protocol's pure functions on any input: a reply to any read
// question either fails a check or yields fields of the layout's width
// whose kind and number agree; a reply made with the checksum the server
// computes passes the checks; a write field is built at its exact width and
// reads back as the rounded number, or fails with overflow or division by
// zero; a ship field after the complement split has 5 characters; the block plan
// of any rows keeps within two digits and 99 rows.
#include "fuzz_input.h"

#include "platform/runtime/error.h"
#include "servers/tankscan/blocks.h"

#include <cmath>
#include <set>

using namespace tankscan;

namespace {

const char Letters[] = {'V', 'A', 'M', 'S', 'v', 'a', 'm', 'X', 'D'};

// Draws a two-character definition: a first letter from Letters, then any byte from 'A' to 'z'.
// That range includes the six punctuation characters between the two alphabets, so "V[" can come
// out as well as "Vq".
QString definitionOf(FuzzedDataProvider& in)
{
    const char first = in.PickValueInArray(Letters);
    return QString(QLatin1Char(first)) + QChar::fromLatin1(static_cast<char>(in.ConsumeIntegralInRange('A', 'z')));
}

// The decimal separator that fieldNumber and fieldKind read with; the third choice, the NUL
// character, is passed to them as it is.
QChar separatorOf(FuzzedDataProvider& in)
{
    return QChar::fromLatin1(in.PickValueInArray({'.', ',', '\0'}));
}

// The fields of a reply that passed the checks.
void fieldsOfCheckedReply(const QByteArray& reply, char letter, int rows, QChar separator)
{
    std::vector<QByteArray> fields;
    // A ship reply is cut at the fixed offsets of ShipReplyFields, so every field must be of full
    // width for a reply that passed.
    if (letter == 'S') {
        for (const ShipField& f : ShipReplyFields)
            fields.push_back(reply.mid(f.offset, ShipFieldWidth));
        for (const QByteArray& f : fields)
            fuzz::expect(f.size() == ShipFieldWidth, "ship field cut short");
    } else {
        const Layout layout = *tankLayout(letter);
        for (int i = 0; i < rows; ++i) {
            fields.push_back(tankField(reply, layout, i));
            fuzz::expect(fields.back().size() == layout.width, "tank field cut short");
            // layout.field() is the step from one field to the next, not layout.width. The end of
            // field i must stay before the trailer, so the checksum is never read as data.
            fuzz::expect(HeaderLength + (i + 1) * layout.field() <= reply.size() - TrailerLength,
                         "tank field reaches into the checksum");
        }
    }
    for (const QByteArray& f : fields) {
        const std::optional<double> number = fieldNumber(f, separator);
        const FieldKind kind = fieldKind(f, separator);
        fuzz::expect((kind == FieldKind::Number) == number.has_value(), "field kind and number disagree");
        // Eight characters spell at most 99999999, so a number of 1e9 or more would mean digits
        // from outside the field were read.
        fuzz::expect(!number || std::fabs(*number) < 1e9, "a field of eight characters gave a number beyond them");
    }
}

void replies(FuzzedDataProvider& in)
{
    const QString definition = definitionOf(in);
    const char letter = definition.at(0).toLatin1();
    const int first = in.ConsumeIntegralInRange(0, MaxPosition);
    // Zero rows is drawn too, to check a block question that asks for nothing.
    const int rows = in.ConsumeIntegralInRange(0, MaxBlockRows);
    const bool ship = letter == 'S';
    const QByteArray question = ship ? ShipQuestion : withTrailer(blockHeader(definition, first, rows));
    const bool checkChecksum = in.ConsumeBool();
    const QChar separator = separatorOf(in);
    const bool wellMade = in.ConsumeBool();
    QByteArray reply = QByteArray::fromStdString(in.ConsumeRemainingBytesAsString());

    // When replyLength has no length for the letter, no reply is built here, and by the test below
    // no reply may pass.
    const std::optional<int> length = replyLength(letter, rows);
    if (wellMade && length) {
        // The question's header, the fuzzer's fields cut or filled to the
        // length, and the checksum the server computes.
        const int header = ship ? ShipHeaderLength : HeaderLength;
        // leftJustified with truncation pads with spaces or cuts the fuzzer's bytes to exactly the
        // body length. With HeaderLength 6 and a length of 30, the body is 24 - TrailerLength
        // characters.
        reply = question.left(header) + reply.leftJustified(*length - header - TrailerLength, ' ', true);
        reply = withTrailer(reply);
        // Checked with the checksum on, so the trailer withTrailer appends must equal what
        // calculatedChecksum gives.
        fuzz::expect(checkReply(reply, question, rows, true) == ReplyCheck::Ok,
                     "a reply made by the rules fails the checks");
        fuzz::expect(calculatedChecksum(reply) == receivedChecksum(reply), "the checksum read back differs");
    }
    // The real check takes the drawn flag. With checking off a reply with any trailer may pass,
    // but it must still have the exact length.
    const ReplyCheck check = checkReply(reply, question, rows, checkChecksum);
    if (check == ReplyCheck::Ok) {
        fuzz::expect(length && reply.size() == *length, "a reply of the wrong length passed");
        fieldsOfCheckedReply(reply, letter, rows, separator);
    }
}

WriteSource sourceOf(FuzzedDataProvider& in)
{
    WriteSource s;
    // One source in eight is not writable; such a source must never make writeField fail.
    s.writable = in.ConsumeIntegralInRange(0, 7) != 0;
    s.value = in.ConsumeBool() ? fuzz::edgyInt32(in) : fuzz::edgyDouble(in);
    s.offset = in.ConsumeBool() ? 0.0 : fuzz::edgyDouble(in);
    // A gain of 0.0 and negative gains are in the list, and a drawn double may scale any of them
    // to huge, tiny, infinite or NaN.
    s.gain = in.PickValueInArray({1.0, 0.1, 0.01, 10.0, 0.0, -1.0, 0.5}) * (in.ConsumeBool() ? 1 : fuzz::edgyDouble(in));
    s.status = in.ConsumeBool() ? '0' : '1';
    return s;
}

void writes(FuzzedDataProvider& in)
{
    fuzz::pickLocale(in);
    const WriteSource source = sourceOf(in);
    const int width = in.PickValueInArray({ShipFieldWidth, 8});
    const bool isSigned = in.ConsumeBool();
    const bool withStatus = in.ConsumeBool();
    try {
        const QByteArray field = writeField(source, width, isSigned, withStatus);
        // A status character, when asked for, adds one character after the field.
        fuzz::expect(field.size() == width + (withStatus ? 1 : 0), "a write field of the wrong width");
        if (source.writable) {
            // A writable source with gain 0 must have failed with division by zero instead of
            // giving a field.
            fuzz::expect(source.gain != 0.0, "gain 0 gave a field");
            // What the peer reads: the number rounded half to even.
            const std::optional<double> back = fieldNumber(field.left(width), QLatin1Char('.'));
            // For example, a value of 12.5 with offset 0 and gain 0.5 gives 25. A value of 2.5
            // with gain 1 must read back as 2.
            const double raw = (source.value - source.offset) / source.gain;
            fuzz::expect(back && *back == std::nearbyint(raw),
                         "a write field does not read back as its rounded number");
        }
    } catch (const runtime::Error& e) {
        fuzz::expect(source.writable, "a field not written failed");
        fuzz::expect(e.number() == runtime::err::Overflow || e.number() == runtime::err::DivisionByZero,
                     "a write field failed with an unexpected error");
    }

    // A field of the ship write block: the written value after the complement split.
    WriteSource ship = sourceOf(in);
    // The ship field is written from the split value, with no status character, so it must be
    // exactly ShipFieldWidth.
    const Split split = splitComplement(ship.value, true);
    ship.value = split.value;
    ship.status = split.status;
    try {
        const QByteArray field = writeField(ship, ShipFieldWidth, in.ConsumeBool(), false);
        fuzz::expect(field.size() == ShipFieldWidth, "a ship field of the wrong width");
    } catch (const runtime::Error& e) {
        fuzz::expect(e.number() == runtime::err::Overflow || e.number() == runtime::err::DivisionByZero,
                     "a ship field failed with an unexpected error");
    }

    const QString text = fuzz::text(in, 16);
    try {
        const QString padded = PadNumber(text, in.ConsumeIntegralInRange(0, 10), QLatin1Char('0'), in.ConsumeBool());
        const qsizetype signs = padded.count(QLatin1Char('-'));
        // A sign may only lead: "-5" padded to four is "-005", and "00-5" would fail.
        fuzz::expect(signs == 0 || (signs == 1 && padded.startsWith(QLatin1Char('-'))),
                     "a padded number with its sign inside");
    } catch (const runtime::Error& e) {
        fuzz::expect(e.number() == runtime::err::Overflow || e.number() == runtime::err::TypeMismatch,
                     "PadNumber failed with an unexpected error");
    }
}

void plans(FuzzedDataProvider& in)
{
    // Up to 300 rows, so plans must also split long runs. One definition in six is any short text,
    // even an empty one, and one position in ten comes from the edges of the 32-bit range.
    std::vector<BlockRow> rows(in.ConsumeIntegralInRange(0, 300));
    for (BlockRow& r : rows) {
        r.definition = in.ConsumeIntegralInRange(0, 5) == 0 ? fuzz::text(in, 3) : definitionOf(in);
        r.position = in.ConsumeIntegralInRange(0, 9) == 0 ? fuzz::edgyInt32(in) : in.ConsumeIntegralInRange(0, 12);
    }
    const Blocks plan = planBlocks(rows);
    // Out-of-range rows go in first, so a row that is both out of range and in a block fails the
    // insert below. Rows are counted from 1.
    std::set<int> taken(plan.outOfRange.begin(), plan.outOfRange.end());
    for (const BlockPlan& b : plan.blocks) {
        fuzz::expect(b.rowCount >= 1 && b.rowCount <= MaxBlockRows && b.first >= 0 && b.first <= MaxPosition,
                     "a block beyond two digits");
        for (int r = b.firstRow; r < b.firstRow + b.rowCount; ++r) {
            fuzz::expect(r >= 1 && r <= static_cast<int>(rows.size()) && taken.insert(r).second,
                         "a row in no place or in two blocks");
            const BlockRow& row = rows[static_cast<std::size_t>(r - 1)];
            // A block's rows sit at consecutive positions: its first row is at b.first and the
            // next at b.first + 1.
            fuzz::expect(row.position == b.first + (r - b.firstRow),
                         "a row at another position than its block gives it");
        }
        const QByteArray header = blockHeader(b.definition, b.first, b.rowCount);
        // Definitions shorter than two characters, and ship definitions, are exempt from the
        // six-character header length.
        fuzz::expect(b.definition.size() < 2 || isShipDefinition(b.definition) || header.size() == HeaderLength,
                     "a header not of six characters");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // Each input runs one of the three checks, chosen by its first value.
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: replies(in); break;
    case 1: writes(in); break;
    default: plans(in); break;
    }
    return 0;
}
