/*
 * Builds Modbus RTU frames and judges replies, all as functions of bytes alone. crc16 feeds
 * crcBytes and withCrc, which close every read question that questionHead opens; writeHeader stops
 * before the data and CRC that the caller appends at each send. questionRange and
 * servedRegisterRange screen the numbers before a question is built, since the builders keep only
 * low bytes. checkReply runs its tests in a fixed order and returns the first refusal, with texts
 * for labels, slots and the log; registerField then cuts register values out of a reply.
 */
#include "servers/template/modbus_frames.h"

#include "core/core.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "servers/template/bytes.h"

#include <cmath>

namespace servers::modbus {

uint16_t crc16(const QByteArray& data)
{
    // Each byte is xored into the low end and shifted out bit by bit, the reflected polynomial
    // applied whenever a 1 falls off; an empty array returns FFFF unchanged.
    uint16_t crc = 0xFFFF;
    for (const char c : data) {
        crc ^= static_cast<uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

QByteArray crcBytes(uint16_t crc)
{
    return LongToBytes(crc, true, 2);
}

QByteArray withCrc(const QByteArray& frame)
{
    return frame + crcBytes(crc16(frame));
}

QByteArray questionHead(int32_t slave, int32_t function, int32_t firstRegister, int32_t count)
{
    return LongToBytes(slave, false, 1) + LongToBytes(function, false, 1) + LongToBytes(firstRegister, false, 2)
        + LongToBytes(count, false, 2);
}

QByteArray readQuestion(int32_t slave, int32_t function, int32_t firstRegister, int32_t count)
{
    return withCrc(questionHead(slave, function, firstRegister, count));
}

QByteArray writeHeader(int32_t slave, int32_t function, int32_t firstRegister, int32_t count)
{
    // The count is doubled in 64 bits and checked against 32 bits before only its low byte is
    // kept; a count of 123 gives 246.
    return questionHead(slave, function, firstRegister, count)
        + LongToBytes(runtime::checkedInt32(2LL * count), false, 1);
}

RangeCheck questionRange(double slave, double firstRegister, double count, Direction direction)
{
    const bool write = direction == Direction::Write;
    // NaN fails every comparison, and so every test.
    auto within = [](double value, double low, double high) { return value >= low && value <= high; };
    auto shown = [](double value) { return runtime::numberText(value); };
    // The tests use the rounded numbers, but the texts of the first three show the values as
    // given; for example a count of 0.5 rounds to 0 and fails the count test while its text still
    // says 0.5.
    const double s = runtime::roundHalfEven(slave);
    const double first = runtime::roundHalfEven(firstRegister);
    const double n = runtime::roundHalfEven(count);
    const double most = write ? MostWritten : MostRead;

    if (!within(s, write ? BroadcastSlave : FirstSlave, LastSlave))
        return {RangeFault::Slave, QStringLiteral("slave %1 is outside %2-%3")
                                       .arg(shown(slave))
                                       .arg(write ? BroadcastSlave : FirstSlave)
                                       .arg(LastSlave)};
    if (!within(first, 0, LastRegister))
        return {RangeFault::Register, QStringLiteral("register %1 is outside 0-%2").arg(shown(firstRegister)).arg(LastRegister)};
    if (!within(n, 1, most))
        return {RangeFault::Count, QStringLiteral("%1 registers are outside 1-%2 for a %3")
                                       .arg(shown(count))
                                       .arg(most)
                                       .arg(write ? QStringLiteral("write") : QStringLiteral("read"))};
    // Both ends are in range here, so only the span can fail: first 65500 with count 100 ends at
    // 65599.
    if (first + n - 1 > LastRegister)
        return {RangeFault::End, QStringLiteral("registers %1-%2 pass %3").arg(shown(first)).arg(shown(first + n - 1)).arg(LastRegister)};
    return {};
}

RangeCheck servedRegisterRange(double slave, double reg)
{
    // NaN and infinities pass this test and are refused in questionRange instead, since they fail
    // its comparisons.
    if (std::isfinite(reg) && reg != std::floor(reg))
        return {RangeFault::Register, QStringLiteral("register %1 is not a whole number").arg(runtime::numberText(reg))};
    return questionRange(slave, reg, 1, Direction::Read);
}

namespace {

ReplyCheck refusal(const QString& label, const QString& raised)
{
    ReplyCheck r;
    r.label = label;
    r.slotText = label + QLatin1Char(' ');
    r.raised = raised;
    return r;
}

// The checksum refusal's log entry: the exchange, both checksums as the
// characters they are, and the reply's length, closed by an empty line.
QString wrongReplyLog(const QByteArray& question, const QByteArray& reply, const QByteArray& received,
                      const QByteArray& calculated)
{
    const QString next = core::Core::logContinuation();
    const QString spaces(23, QLatin1Char(' '));
    return QStringLiteral("Reply was WRONG.") + next + QStringLiteral("Ask                 :") + StringToHex(question) + spaces
        + QStringLiteral("Reply               :") + StringToHex(reply) + spaces + QStringLiteral("Checksum recieved   :")
        + QString::fromLatin1(received) + next + QStringLiteral("Checksum calculated :") + QString::fromLatin1(calculated)
        + next + QStringLiteral("Got Length: ") + QString::number(reply.size()) + QStringLiteral("\r\n");
}

} // namespace

ReplyCheck checkReply(const QByteArray& question, const QByteArray& reply, bool noChecksumCheck)
{
    // The low byte of the register count that was asked for.
    if (question.size() < 6)
        runtime::raise(runtime::err::InvalidCall);
    // A question reading 3 registers holds 3 here, so its reply must be 2 x 3 + 5 = 11 bytes:
    // slave, function, byte count, six data bytes and the CRC.
    const int registers = static_cast<uint8_t>(question[5]);

    // The length test comes first: a reply that passes it has at least five bytes, so reply[2] and
    // the last two bytes read below always exist; a length refusal leaves crcChecked false.
    if (reply.size() != 2 * registers + 5)
        return refusal(QStringLiteral("Wrong message length"), QStringLiteral("Wrong message length"));

    // Every later outcome went through the checksum test, when it is on.
    auto checked = [noChecksumCheck](ReplyCheck r) {
        r.crcChecked = !noChecksumCheck;
        return r;
    };

    if (!noChecksumCheck) {
        const QByteArray received = reply.right(2);
        const QByteArray calculated = crcBytes(crc16(reply.left(reply.size() - 2)));
        if (received != calculated) {
            ReplyCheck r = checked(refusal(QStringLiteral("Checksum is WRONG"), QStringLiteral("Checksum error")));
            r.receivedCrc = received;
            r.calculatedCrc = calculated;
            r.log = wrongReplyLog(question, reply, received, calculated);
            r.logLevel = 2;
            return r;
        }
    }

    // The slave address and function code must echo the question's first two bytes.
    if (reply.left(2) != question.left(2))
        return checked(refusal(QStringLiteral("Received header not same as in question"),
                               QStringLiteral("Received header not same as in question")));

    if (static_cast<uint8_t>(reply[2]) != 2 * registers)
        return checked(refusal(QStringLiteral("Different number of data in question and answer"),
                               QStringLiteral("Different number of data in question and answer")));

    ReplyCheck ok;
    ok.accepted = true;
    ok.label = QStringLiteral("Reply is OK");
    return checked(ok);
}

ReplyCheck noReply()
{
    ReplyCheck r;
    r.label = QStringLiteral("No reply received");
    r.slotText = QStringLiteral("Timeout for ");
    r.raised = QStringLiteral("No reply received");
    r.log = QStringLiteral("No reply received");
    r.logLevel = 3;
    return r;
}

QByteArray registerField(const QByteArray& reply, double offset)
{
    // Each register is two bytes, high byte first, after the three header bytes.
    const int16_t position = runtime::toInt16(offset * 2 + 4);
    // A position below 1 would fall before the reply's first byte.
    if (position < 1)
        runtime::raise(runtime::err::InvalidCall);
    return reply.mid(position - 1, 2);
}

} // namespace servers::modbus
