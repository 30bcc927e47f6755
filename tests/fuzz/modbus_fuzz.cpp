// The Modbus frames of the template: questions and write headers from any
// numbers, the protocol's limits on them, the check of any reply against
// any question, and the cutting of a register out of any reply. Besides not
// failing: a question in the limits carries its numbers unchanged, a reply
// is accepted only when it fits its question, and a well-formed reply to a
// question that can have one is accepted.
#include "fuzz_input.h"

#include "platform/runtime/error.h"
#include "servers/template/modbus_frames.h"

#include <limits>

namespace modbus = servers::modbus;

namespace {

int byteAt(const QByteArray& bytes, int i)
{
    return static_cast<uint8_t>(bytes[i]);
}

QByteArray bytes(FuzzedDataProvider& in, std::size_t most)
{
    const std::string s = in.ConsumeRandomLengthString(most);
    return QByteArray(s.data(), qsizetype(s.size()));
}

// A number as a row's text may give it: whole or not, small or huge.
double rowNumber(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: return in.ConsumeIntegralInRange<int32_t>(-2, 300);
    case 1: return fuzz::edgyInt32(in);
    default: return fuzz::edgyDouble(in);
    }
}

void builders(FuzzedDataProvider& in)
{
    const int32_t slave = fuzz::edgyInt32(in);
    const int32_t function = fuzz::edgyInt32(in);
    const int32_t first = fuzz::edgyInt32(in);
    const int32_t count = fuzz::edgyInt32(in);
    const QByteArray head = modbus::questionHead(slave, function, first, count);
    fuzz::expect(head.size() == 6, "a question head is six bytes");
    const QByteArray question = modbus::readQuestion(slave, function, first, count);
    fuzz::expect(question.size() == 8 && question.left(6) == head, "a read question is its head and a CRC");
    fuzz::expect(modbus::crc16(question) == 0, "a question with its CRC checks to zero");
    try {
        const QByteArray header = modbus::writeHeader(slave, function, first, count);
        fuzz::expect(header.size() == 7 && header.left(6) == head, "a write header is the head and a byte count");
        fuzz::expect(byteAt(header, 6) == ((2LL * count) & 0xFF), "the byte count is twice the count");
    } catch (const runtime::Error& e) {
        fuzz::expect(e.number() == runtime::err::Overflow && (2LL * count > std::numeric_limits<int32_t>::max() || 2LL * count < std::numeric_limits<int32_t>::min()),
               "a write header fails only on a byte count past 32 bits");
    }
}

void limits(FuzzedDataProvider& in)
{
    const double slave = rowNumber(in);
    const double first = rowNumber(in);
    const double count = rowNumber(in);
    const modbus::Direction direction = in.ConsumeBool() ? modbus::Direction::Write : modbus::Direction::Read;
    const modbus::RangeCheck range = modbus::questionRange(slave, first, count, direction);
    fuzz::expect(range.text.isEmpty() == (range.fault == modbus::RangeFault::None), "a fault and only a fault has a text");
    if (range.fault != modbus::RangeFault::None)
        return;
    // In the limits: the numbers go on the line as they are, nothing cut.
    const int32_t s = runtime::toInt32(slave);
    const int32_t f = runtime::toInt32(first);
    const int32_t n = runtime::toInt32(count);
    const bool write = direction == modbus::Direction::Write;
    fuzz::expect(s >= (write ? 0 : 1) && s <= 247, "a slave in the limits");
    fuzz::expect(n >= 1 && n <= (write ? 123 : 125) && f >= 0 && f + n - 1 <= 65535, "registers in the limits");
    const QByteArray header = modbus::writeHeader(s, 16, f, n);
    fuzz::expect(byteAt(header, 0) == s, "the slave goes on the line unchanged");
    fuzz::expect(byteAt(header, 2) * 256 + byteAt(header, 3) == f, "the first register goes on the line unchanged");
    fuzz::expect(byteAt(header, 4) * 256 + byteAt(header, 5) == n, "the count goes on the line unchanged");
    fuzz::expect(byteAt(header, 6) == 2 * n, "the byte count goes on the line unchanged");
    // The reply to a read in the limits fits one RTU frame.
    fuzz::expect(write || 2 * n + 5 <= 256, "a read's reply fits a frame");
}

void replies(FuzzedDataProvider& in)
{
    const bool noChecksumCheck = in.ConsumeBool();
    const bool madeQuestion = in.ConsumeBool();
    const QByteArray question = madeQuestion ? modbus::readQuestion(in.ConsumeIntegralInRange(0, 255), 3,
                                                                     in.ConsumeIntegralInRange(0, 65535),
                                                                     in.ConsumeIntegralInRange(0, 130))
                                             : bytes(in, 12);
    QByteArray reply;
    const int shape = in.ConsumeIntegralInRange(0, 2);
    if (shape == 0 && question.size() >= 6) {
        // A well-formed reply, perhaps with one byte changed afterwards.
        const int registers = byteAt(question, 5);
        QByteArray body = question.left(2);
        body.append(static_cast<char>(2 * registers));
        body += bytes(in, 2 * std::size_t(registers)).leftJustified(2 * registers, '\0');
        reply = modbus::withCrc(body);
        const bool wellFormed = 2 * registers < 256;
        if (in.ConsumeBool() && !reply.isEmpty()) {
            reply[in.ConsumeIntegralInRange<int>(0, int(reply.size()) - 1)] ^= char(in.ConsumeIntegralInRange(1, 255));
        } else if (wellFormed) {
            fuzz::expect(modbus::checkReply(question, reply, noChecksumCheck).accepted, "a well-formed reply is accepted");
        }
    } else if (shape == 1) {
        reply = modbus::withCrc(bytes(in, 300));
    } else {
        reply = bytes(in, 300);
    }

    modbus::ReplyCheck check;
    try {
        check = modbus::checkReply(question, reply, noChecksumCheck);
    } catch (const runtime::Error& e) {
        fuzz::expect(e.number() == runtime::err::InvalidCall && question.size() < 6, "only a short question is refused");
        return;
    }
    fuzz::expect(question.size() >= 6, "a short question cannot be checked against");
    fuzz::expect(!check.label.isEmpty(), "every outcome has its label");
    if (check.accepted) {
        const int registers = byteAt(question, 5);
        fuzz::expect(reply.size() == 2 * registers + 5, "an accepted reply has the length asked for");
        fuzz::expect(reply.left(2) == question.left(2), "an accepted reply comes from the slave and function asked");
        fuzz::expect(byteAt(reply, 2) == 2 * registers, "an accepted reply counts its bytes");
        fuzz::expect(noChecksumCheck || modbus::crc16(reply) == 0, "an accepted reply passed its CRC");
        fuzz::expect(check.slotText.isEmpty() && check.raised.isEmpty(), "an accepted reply raises nothing");
        // Every register asked for lies inside the reply.
        for (int r = 0; r < registers; ++r)
            fuzz::expect(modbus::registerField(reply, r) == reply.mid(3 + 2 * r, 2), "a register is its two bytes");
    } else {
        fuzz::expect(check.slotText.endsWith(QLatin1Char(' ')) && !check.raised.isEmpty(), "a refusal marks and raises");
        fuzz::expect(check.receivedCrc.isEmpty() == check.log.isEmpty(), "only a checksum refusal logs its exchange");
    }

    // Any position in any reply: at most two bytes, or error 5 before its
    // start, or an overflow past the 16-bit position.
    const double offset = fuzz::edgyDouble(in);
    try {
        fuzz::expect(modbus::registerField(reply, offset).size() <= 2, "a register field is at most two bytes");
    } catch (const runtime::Error& e) {
        fuzz::expect(e.number() == runtime::err::InvalidCall || e.number() == runtime::err::Overflow,
               "a position fails as an invalid call or an overflow");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: builders(in); break;
    case 1: limits(in); break;
    default: replies(in); break;
    }
    return 0;
}
