/*
 * Byte helpers. CalcCRC wraps crc16 with a level-4 log line, and crcTrailer turns that CRC into
 * two bytes, low byte first. StringToHex and HexPadded format bytes and numbers for the logs.
 * LongToBytes and ConvBytesToLong convert between integers and byte strings. CalcCRC and
 * ConvBytesToLong both set core.state.Section.
 */
#include "servers/template/bytes.h"

#include "core/core.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"

#include <cmath>

namespace servers {

int32_t CalcCRC(core::Core& core, const QByteArray& data)
{
    core.state.Section = QStringLiteral("CalcCRC");
    // An empty input is logged and returns 0 without running crc16.
    if (data.isEmpty()) {
        core.WriteLog(core.state.Section + QStringLiteral(": There was no string to calculate checksum for"), 4);
        return 0;
    }
    const int32_t crc = crc16(data);
    // The CRC bytes go into the line as they are, one character per byte.
    core.WriteLog(QStringLiteral("CalcCRC: Input string '") + StringToHex(data) + QStringLiteral("' CalcCRC return '")
                      + HexPadded(crc, 2) + QStringLiteral("' (CRC ") + QString::fromLatin1(LongToBytes(crc, true, 2))
                      + QStringLiteral(")(Hex ") + HexPadded(crc, 4) + QStringLiteral(")"),
                  4);
    return crc;
}

QByteArray crcTrailer(core::Core& core, const QByteArray& frame)
{
    // For example, CRC 1234 hex gives the bytes 34 hex then 12 hex.
    return LongToBytes(CalcCRC(core, frame), true, 2);
}

QString StringToHex(const QByteArray& data)
{
    // A string of more than 32767 bytes raises Overflow.
    if (data.size() > 32767)
        runtime::raise(runtime::err::Overflow);
    QString out;
    out.reserve(data.size() * 3);
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(' ');
        // For example, bytes 0A hex and FF hex give "0A FF".
        out += QStringLiteral("%1").arg(static_cast<uint8_t>(data[i]), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString HexPadded(int32_t value, int digits)
{
    // The cast to unsigned makes -1 give "FFFFFFFF". A value of 10 with 4 digits gives "000A".
    QString hex = QString::number(static_cast<uint32_t>(value), 16).toUpper();
    if (hex.size() < digits)
        hex.prepend(QString(digits - hex.size(), QLatin1Char('0')));
    return hex;
}

QByteArray LongToBytes(int32_t value, bool lowFirst, int32_t count)
{
    const char low = static_cast<char>(value & 0xFF);
    const char high = static_cast<char>((value >> 8) & 0xFF); // arithmetic shift: rounds down
    QByteArray out;
    // Only the low 16 bits are used. For example, 1234 hex with lowFirst false and count 2 gives
    // 12 hex then 34 hex.
    if (count == 1) {
        out.append(low);
    } else if (count == 2) {
        out.append(lowFirst ? low : high);
        out.append(lowFirst ? high : low);
    }
    return out;
}

int32_t ConvBytesToLong(core::Core& core, const QByteArray& data, bool isSigned)
{
    core.state.Section = QStringLiteral("ConvBytesToLong");
    int32_t result = 0;
    for (const char c : data)
        result = runtime::checkedInt32(static_cast<long long>(result) * 256 + static_cast<uint8_t>(c));
    if (isSigned) {
        if (data.isEmpty())
            runtime::raise(runtime::err::InvalidCall);
        // For example, bytes FF FE give 65534 - 65536 = -2.
        if (static_cast<uint8_t>(data[0]) >= 0x80)
            result = runtime::toInt32(static_cast<double>(result) - std::pow(256.0, static_cast<double>(data.size())));
    }
    return result;
}

} // namespace servers
