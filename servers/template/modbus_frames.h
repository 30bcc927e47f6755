#pragma once
// Modbus RTU frames as pure functions of bytes: the frame check, the read
// question, the write header and the check of a read reply against its
// question. Nothing here touches a window, a port or the log; the servers
// log, mark their tanks and set their labels from what these return.
// Byte strings hold one byte per element (0 to 255).

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace servers::modbus {

// CRC-16/MODBUS (start FFFF, reflected polynomial A001, no final xor), 0 to 65535.
uint16_t crc16(const QByteArray& data);

// The two bytes of a CRC as they go on the line: low byte first.
QByteArray crcBytes(uint16_t crc);

// The frame with its CRC appended.
QByteArray withCrc(const QByteArray& frame);

// The six bytes that open a question: slave address and function code (their
// low bytes), first register and register count (low 16 bits, high byte first).
QByteArray questionHead(int32_t slave, int32_t function, int32_t firstRegister, int32_t count);

// The complete read question: the head and its CRC (8 bytes).
QByteArray readQuestion(int32_t slave, int32_t function, int32_t firstRegister, int32_t count);

// The header of a write of `count` registers: the head and the byte count
// 2 x count (its low byte); the data and the CRC follow at every send.
// Error 6 when 2 x count does not fit 32 bits.
QByteArray writeHeader(int32_t slave, int32_t function, int32_t firstRegister, int32_t count);

// --- what a question may name ------------------------------------------------
// The protocol's limits. A slave answers only its own address, 1 to 247
// (0 is the broadcast, which a slave obeys without answering, so a write may
// use it; 248 to 255 are reserved). Register addresses are 16 bits. One
// read returns at most 125 registers and one write carries at most 123, so
// that either frame stays within the 256 bytes of an RTU frame. The byte
// builders above take the low bytes of whatever they are given; a question
// is built only from numbers that pass questionRange.
constexpr int32_t BroadcastSlave = 0;
constexpr int32_t FirstSlave = 1;
constexpr int32_t LastSlave = 247;
constexpr int32_t LastRegister = 65535;
constexpr int32_t MostRead = 125;
constexpr int32_t MostWritten = 123;

enum class Direction { Read, Write };

// The first part of a question found outside the limits, in this order.
enum class RangeFault {
    None,
    Slave,    // not 1 to 247 (for a write also 0)
    Register, // the first register not 0 to 65535
    Count,    // not 1 to 125 (read) or 1 to 123 (write)
    End,      // the last register (first + count - 1) past 65535
};

struct RangeCheck {
    RangeFault fault = RangeFault::None;
    QString text; // for the log, e.g. "slave 300 is outside 1-247"; empty when in range
};

// The numbers as a question takes them, each rounded to a whole number
// (halves to even); any number at all, also one past 32 bits, NaN or infinite.
RangeCheck questionRange(double slave, double firstRegister, double count, Direction direction);

// A slave's own row: the register must be a whole number (a slave serves
// exactly the register a question names, so 100.5 may not stand in for
// 100), then slave and register within the limits of a read of that one
// register.
RangeCheck servedRegisterRange(double slave, double reg);

// How a reply to a read question was judged, with the texts a refusal shows.
struct ReplyCheck {
    bool accepted = false;
    // The checksum test ran (the length was right and checking is on): the
    // server's CRC routine went over the reply without its last two bytes.
    bool crcChecked = false;
    QString label;    // the verify label: "Reply is OK" when accepted
    QString slotText; // put before "tag:code" in each marked slot; ends in a blank
    QString raised;   // description of the decoder's failure signal
    QString log;      // one extra log entry, empty for none
    int logLevel = 0;
    QByteArray receivedCrc;   // checksum refusal: the reply's last two bytes
    QByteArray calculatedCrc; // checksum refusal: the CRC bytes of the rest
};

// The tests of a read reply in their order: length (2 x count + 5, the count
// being byte 6 of the question), checksum (skipped with noChecksumCheck),
// slave and function, byte count. The first failing test refuses.
// Error 5 when the question is shorter than six bytes.
ReplyCheck checkReply(const QByteArray& question, const QByteArray& reply, bool noChecksumCheck);

// The refusal of a question that got no reply in time.
ReplyCheck noReply();

// The two bytes of one register in a read reply, `offset` registers after the
// question's first register (high byte first); fewer bytes past the end.
// The position is rounded halves to even; error 5 before the reply's start.
QByteArray registerField(const QByteArray& reply, double offset);

} // namespace servers::modbus
