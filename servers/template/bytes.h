#pragma once
// Byte and check routines of the Modbus servers. Byte strings hold one byte
// per element (0 to 255).

#include "servers/template/modbus_frames.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace core {
class Core;
}

namespace servers {

using modbus::crc16;

// The CRC with its level-4 log line; sets the section "CalcCRC".
int32_t CalcCRC(core::Core& core, const QByteArray& data);

// The two CRC bytes to append to a frame (low byte first), through CalcCRC.
QByteArray crcTrailer(core::Core& core, const QByteArray& frame);

// Two upper-case hex digits per byte, separated by one blank. Error 6 past 32767 bytes.
QString StringToHex(const QByteArray& data);

// Upper-case hex, left-padded with "0" to at least the digits; a negative
// value gives the 8 digits of its two's complement.
QString HexPadded(int32_t value, int digits);

// The low 16 bits of the value: count 1 gives the low byte, count 2 low then
// high when lowFirst, else high then low; other counts give nothing.
QByteArray LongToBytes(int32_t value, bool lowFirst, int32_t count);

// The bytes as a big-endian number; signed: minus 256^length when the first
// byte is 80 hex or more. Error 6 when it does not fit 32 bits, error 5 for
// no bytes with signed. Sets the section "ConvBytesToLong".
int32_t ConvBytesToLong(core::Core& core, const QByteArray& data, bool isSigned);

} // namespace servers
