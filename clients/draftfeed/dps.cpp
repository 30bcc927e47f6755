/*
 * Turns the server's text readings into DPS messages. ScaleValues runs ScaleValue on each reading
 * with its factor: the reading is parsed, multiplied, rounded to 16 bits and padded by fieldOf.
 * BuildMessage wraps a field with its two-letter code, and AppendChecksum adds the character from
 * checksumOf plus CR LF.
 */
#include "clients/draftfeed/dps.h"

#include "platform/runtime/numbers.h"

namespace draftfeed {

QByteArray fieldOf(int16_t value)
{
    QByteArray text = QByteArray::number(value);
    if (text.size() > qsizetype(FieldLength))
        text.truncate(FieldLength);
    return QByteArray(qsizetype(FieldLength) - text.size(), '0') + text;
}

QByteArray ScaleValue(const QString& reading, double factor)
{
    return fieldOf(runtime::toInt16(runtime::textToDouble(reading) * factor));
}

std::array<Field, ReadingCount> ScaleValues(const std::array<QString, ReadingCount>& readings,
                                            const std::array<double, ReadingCount>& factors)
{
    std::array<Field, ReadingCount> fields;
    for (std::size_t r = 0; r < ReadingCount; ++r) {
        try {
            // A reading that fails to scale keeps an empty text and records its error, and the
            // loop goes on with the next reading.
            fields[r].text = ScaleValue(readings[r], factors[r]);
        } catch (const runtime::Error& e) {
            fields[r].error = e;
        }
    }
    return fields;
}

QByteArray BuildMessage(std::string_view code, const QByteArray& field)
{
    return QByteArray("#0") + QByteArray(code.data(), qsizetype(code.size())) + field + '0';
}

char checksumOf(const QByteArray& message)
{
    // For an 11-character message from BuildMessage this takes everything after "#", up to and
    // including the closing "0".
    const QByteArray body = message.mid(1, 10);
    // A message of one character or none has no body, so it gets a fixed character.
    if (body.isEmpty())
        return char(0x40 | 0x30);
    unsigned x = static_cast<unsigned char>(body[0]) | 0x30u;
    for (qsizetype i = 1; i < body.size(); ++i)
        x ^= static_cast<unsigned char>(body[i]);
    return static_cast<char>(x | 0x40u);
}

QByteArray AppendChecksum(const QByteArray& message)
{
    return message + checksumOf(message) + "\r\n";
}

} // namespace draftfeed
