/*
 * Builds and parses DC2000 frames; the functions keep no state of their own. tankRange checks that
 * a request fits the frame's fixed positions, and question or writeHeader then build the outgoing
 * text from the resulting TankRange. For a read, replyLength tells how many characters to wait
 * for, and checkReply tests the reply against the same question. checksumBlock formats a refused
 * checksum for the log, while dataPart and fieldText cut an accepted reply into per-row texts.
 * writeField formats one value for a write frame and raises overflow when it would not fit its
 * width.
 */
#include "servers/dcpoll/frames.h"

#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "servers/template/charsum.h"

#include <cmath>

namespace dcpoll {

namespace {

// The highest tank number that three digits can carry.
constexpr int32_t MaxTank = 999;

QByteArray threeDigits(int32_t n)
{
    // Pads on the left with zeros to three characters; a longer number is not cut, which is why
    // tankRange checks against MaxTank first.
    return QByteArray::number(n).rightJustified(3, '0');
}

bool allDigits(const QByteArray& text)
{
    // True only for a non-empty text made entirely of ASCII digits, so a blank or a sign in a
    // length or tank field fails.
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.isEmpty();
}

} // namespace

std::optional<TankRange> tankRange(const QString& requestText, double requestNumber, int32_t number, int32_t rowCount,
                                   bool write)
{
    // Request 28 is matched by numeric value, so any two-character text that reads as 28 takes the
    // record path.
    const bool record = requestNumber == 28;
    // The field limit applies to writes of any request and to reads other than 28; a row count
    // below 1 is refused for all requests.
    if (requestText.size() != 2 || rowCount < 1 || ((write || !record) && rowCount > MaxFields))
        return std::nullopt;
    if (record)
        return TankRange{"001", "001"};
    // Computed in 64 bits so that a tank number near the int32 limit plus many rows cannot wrap.
    // Example: tank 5 with 3 rows gives last 7 and the range "005" to "007"; tank 998 with 3 rows
    // gives 1000 and no range.
    const long long last = static_cast<long long>(number) + rowCount - 1;
    if (number < 0 || last > MaxTank)
        return std::nullopt;
    return TankRange{threeDigits(number), threeDigits(static_cast<int32_t>(last))};
}

QByteArray question(const QString& requestText, const TankRange& range)
{
    // "$", the two request characters, " 013", the six range digits and a blank make 14
    // characters; the four-digit sum and CR LF bring the question to 20. The length 013 counts the
    // range, the blank, the sum and CR LF.
    const QByteArray head = "$" + requestText.toLatin1() + " 013" + range.first + range.last + " ";
    return head + servers::charSum(head) + "\r\n";
}

QByteArray writeHeader(const QString& requestText, int32_t fields, const TankRange& range)
{
    // The length field counts 8 characters per field plus the 13 that follow it in every frame
    // (range, blank, sum, CR LF): 3 fields give "037".
    return "$" + requestText.toLatin1() + " " + threeDigits(8 * fields + 13) + range.first + range.last;
}

int32_t replyLength(const QByteArray& question)
{
    // Only a read question shaped exactly as question() builds it tells a length; a write frame,
    // with its other length field, or request 28 yields 0.
    if (question.size() != 20 || question.mid(4, 3) != "013" || question.mid(1, 2) == "28")
        return 0;
    const QByteArray first = question.mid(7, 3);
    const QByteArray last = question.mid(10, 3);
    if (!allDigits(first) || !allDigits(last) || last.toInt() < first.toInt())
        return 0;
    // Example: the range "005" to "007" covers three tanks, so the reply is 20 + 24 = 44
    // characters.
    return 20 + 8 * (last.toInt() - first.toInt() + 1);
}

ReplyCheck noReply()
{
    ReplyCheck c;
    c.label = QStringLiteral("No reply received");
    c.slotText = QStringLiteral("Timeout for ");
    // For a timeout the failure text is the caption itself.
    c.raised = c.label;
    return c;
}

ReplyCheck checkReply(const QByteArray& question, const QByteArray& reply, bool noChecksumCheck)
{
    ReplyCheck c;
    // Sets the caption, a row text with a trailing blank, and the failure text, then returns a
    // copy of c; c itself keeps the changes.
    auto refuse = [&](const char* label, const char* raised) {
        c.label = QString::fromLatin1(label);
        c.slotText = c.label + QLatin1Char(' ');
        c.raised = QString::fromLatin1(raised);
        return c;
    };
    const qsizetype length = reply.size();
    // A reply shorter than a frame without fields (its checksum would
    // overlap its tank range), or a length field of other than three
    // digits, is a wrong length like any other.
    const QByteArray lengthField = reply.mid(4, 3);
    // The seven characters before the length field are not counted, so a 44-character reply must
    // carry "037". Checking this first guarantees that the fixed positions read below exist.
    if (length < ShortestFrame || !allDigits(lengthField) || lengthField.toInt() + 7 != length)
        return refuse("Wrong message length", "Wrong message length");
    if (!noChecksumCheck) {
        // The sum follows the blank after the last field and comes before CR LF. It covers every
        // character before it, that blank included, and the bytes are compared exactly.
        const QByteArray received = reply.mid(length - 6, 4);
        const QByteArray calculated = servers::charSum(reply.left(length - 6));
        if (received != calculated) {
            // The returned copy is dropped; the two sums are added to c so the caller can log them
            // with checksumBlock.
            refuse("Checksum is WRONG", "Checksum error");
            c.checksumRefused = true;
            c.received = received;
            c.calculated = calculated;
            return c;
        }
    }
    // Request number, error byte and tank range are read at the same positions in both the
    // question and the reply.
    if (reply.mid(1, 2) != question.mid(1, 2))
        return refuse("Received request number not same as in question", "Received request number not same as in question");
    if (reply.mid(3, 1) == "E")
        return refuse("Error byte in received message", "Error byte in received message");
    // Compares all six range digits, the first and last tank together.
    if (reply.mid(7, 6) != question.mid(7, 6))
        return refuse("Wrong first or last tank number received", "Wrong first or last tank number received");
    c.accepted = true;
    c.label = QStringLiteral("Reply is OK");
    return c;
}

QString checksumBlock(const QByteArray& question, const QByteArray& reply, const ReplyCheck& check)
{
    const QString indent(23, QLatin1Char(' '));
    // Each line after the first starts with 23 blanks; the question and the reply carry their own
    // CR LF, so no line break is added after them.
    return QStringLiteral("Reply was WRONG.\r\n") + indent + QStringLiteral("Ask                 :") + QString::fromLatin1(question)
        + indent + QStringLiteral("Reply               :") + QString::fromLatin1(reply) + indent
        + QStringLiteral("Checksum recieved   :") + QString::fromLatin1(check.received) + QStringLiteral("\r\n") + indent
        + QStringLiteral("Checksum calculated :") + QString::fromLatin1(check.calculated) + QStringLiteral("\r\n") + indent
        + QStringLiteral("Got Length: ") + QString::number(reply.size()) + QStringLiteral("\r\n");
}

QByteArray dataPart(const QByteArray& reply)
{
    // Skips the 13 characters before the fields and the 7 after them (blank, sum, CR LF): a
    // 44-character reply gives 24 characters, or three fields. A reply shorter than 20 gives an
    // empty part.
    return reply.mid(13, qMax<qsizetype>(0, reply.size() - 20));
}

FieldText fieldText(const QByteArray& data, int32_t i, double requestNumber, const QString& code, bool sevenCharFields)
{
    // Row i takes characters 8i to 8i+7; past the end, mid returns a shorter or empty field.
    const QByteArray field = data.mid(qsizetype(8) * i, 8);
    // Tested before the request number, so an OFFSCAN field wins for every request, 21 and 28
    // included.
    if (field == " OFFSCAN")
        return Offscan{};
    auto text = [](const QByteArray& bytes) { return QString::fromLatin1(bytes); };
    // These requests keep only the last seven of the eight characters.
    const bool seven = requestNumber == 23 || requestNumber == 29 || requestNumber == 34
        || (requestNumber == 22 && sevenCharFields);
    if (seven)
        return text(field.mid(1));
    if (requestNumber == 21)
        return PassOver{};
    if (requestNumber == 28) {
        // One record: status words of trim and list, then the fixed and the
        // measured values of each.
        auto pick = [&](int status, int fixedAt, int measuredAt) -> QString {
            const QByteArray word = data.mid(status, 8);
            if (word == "MEASURED")
                return text(data.mid(measuredAt, 8));
            if (word == "   FIXED")
                return text(data.mid(fixedAt, 8));
            return {};
        };
        // For this request, row i's own field is not read; only the code chooses which status word
        // applies.
        if (code == QLatin1String("TR"))
            return pick(8, 24, 40);
        if (code == QLatin1String("HE"))
            return pick(16, 32, 48);
        return QString();
    }
    return text(field);
}

QString writeField(double value, const QString& pattern, int width, char suffix)
{
    // Tested before formatting, so infinity or NaN never reaches the pattern.
    if (!std::isfinite(value))
        runtime::raise(runtime::err::Overflow);
    const QString number = runtime::formatNumber(value, pattern);
    // The width is a hard limit, because a longer text would shift every later field; it raises
    // rather than cutting. Example: a 5-character number in width 8 gets three leading blanks,
    // followed by the suffix when it is not zero.
    if (number.size() > width)
        runtime::raise(runtime::err::Overflow);
    QString field = number.rightJustified(width, QLatin1Char(' '));
    if (suffix)
        field += QLatin1Char(suffix);
    return field;
}

} // namespace dcpoll
