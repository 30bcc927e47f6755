/*
 * Carries out the slave's side of Modbus RTU without keeping any state. checkQuestion accepts or
 * refuses a received frame in a fixed order. servedRows picks the rows that an accepted question
 * names. registerValue turns one row's source into a 16-bit word through scaledBack and
 * registerOf, and replyFrame lays those words into a read reply with its CRC. The caller passes
 * the CRC routine in, logs and labels from the returned QuestionCheck, and calls these in that
 * order: check, rows, one register per row, frame.
 */
#include "servers/busreply/replyframes.h"

#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "servers/template/modbus_frames.h"

#include <array>
#include <cmath>

namespace servers::busreply {

namespace {

// Reads the bytes as one big-endian unsigned number: 0x01 0x2C gives 1*256+44 = 300.
int32_t unsignedField(const QByteArray& bytes, int at, int length)
{
    int32_t v = 0;
    for (int i = at; i < at + length; ++i)
        v = v * 256 + static_cast<uint8_t>(bytes[i]);
    return v;
}

// The label and the log line are set apart; an empty log means the caller writes no log line.
QuestionCheck refused(Refusal why, const QString& label, const QString& log = {})
{
    QuestionCheck c;
    c.refusal = why;
    c.label = label;
    c.log = log;
    return c;
}

} // namespace

QuestionCheck checkQuestion(const QByteArray& received, bool timedOut, bool noChecksumCheck, int32_t slaveAddress,
                            const CrcOf& crc)
{
    // The time-out is tested first, so the received bytes are never looked at after a silence.
    if (timedOut)
        return refused(Refusal::NoQuestion, QStringLiteral("No question received"), QStringLiteral("No question received"));
    if (!noChecksumCheck) {
        // The body is the frame without its last two CRC bytes. Fewer than two bytes raises an
        // error rather than returning a refusal.
        const qsizetype body = received.size() - 2;
        if (body < 0)
            runtime::raise(runtime::err::InvalidCall);
        if (modbus::crcBytes(crc(received.left(body))) != received.right(2))
            return refused(Refusal::Checksum, QStringLiteral("Checksum is WRONG"));
    }
    QuestionCheck c;
    // The size is tested after the checksum, so a short frame with a bad CRC is reported as a
    // checksum refusal.
    if (received.size() != 8) {
        const QString text = QStringLiteral("Question of ") + QString::number(received.size())
            + QStringLiteral(" bytes not answered");
        return refused(Refusal::Shape, text, text);
    }
    // Frame layout: byte 0 is the slave, 1 the function, 2-3 the start and 4-5 the count. For
    // example, 01 03 00 64 00 02 gives slave 1, function 3, start 100 and count 2.
    c.question.slave = unsignedField(received, 0, 1);
    c.question.function = unsignedField(received, 1, 1);
    c.question.start = unsignedField(received, 2, 2);
    c.question.count = unsignedField(received, 4, 2);
    if (c.question.slave != slaveAddress) {
        const QString text = QStringLiteral("Wrong MODBUS Slave Address in question: ") + QString::number(c.question.slave);
        QuestionCheck r = refused(Refusal::Address, text, text);
        // An address refusal keeps the parsed question so that the caller still has its fields.
        r.question = c.question;
        return r;
    }
    const bool readFunction = c.question.function == 3 || c.question.function == 4;
    // A non-read function or a count outside 1 to modbus::MostRead reuses the no-row text but is
    // marked as Shape.
    if (!readFunction || c.question.count < 1 || c.question.count > modbus::MostRead) {
        QuestionCheck r = noRowServes(c.question);
        r.refusal = Refusal::Shape;
        return r;
    }
    c.label = QStringLiteral("Received question is OK");
    return c;
}

QuestionCheck noRowServes(const Question& q)
{
    const QString text = QStringLiteral("Function code and/or Address not OK in question: Function code: ")
        + QString::number(q.function) + QStringLiteral(", StartAddress: ") + QString::number(q.start)
        + QStringLiteral(", NumberOfPoints: ") + QString::number(q.count);
    QuestionCheck r = refused(Refusal::NoRows, text, text);
    r.question = q;
    return r;
}

std::vector<int> servedRows(const std::vector<RowAddress>& rows, const Question& q)
{
    std::vector<int> out;
    const double first = q.start;
    // Compared as doubles like RowAddress. With start 100 and count 2, every servable row of the
    // same function at address 100 or 101 is served.
    const double last = double(q.start) + double(q.count) - 1;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].servable && rows[i].function == q.function && rows[i].address >= first && rows[i].address <= last)
            out.push_back(int(i));
    return out;
}

double scaledBack(double value, double offset, double gain)
{
    // A zero gain raises an error instead of producing an infinite value.
    if (gain == 0)
        runtime::raise(runtime::err::DivisionByZero);
    return (value - offset) / gain;
}

uint16_t registerOf(double value)
{
    // Half-even rounding turns 2.5 into 2 and 3.5 into 4. Negative values keep their
    // two's-complement bits, so -1 becomes 0xFFFF.
    const double whole = runtime::roundHalfEven(value);
    if (!(whole >= -32768 && whole <= 65535))
        runtime::raise(runtime::err::Overflow);
    return static_cast<uint16_t>(static_cast<int32_t>(whole) & 0xFFFF);
}

RegisterValue registerValue(const RegisterSource& s)
{
    RegisterValue r;
    // A None reply or a closed gate leaves both the word and the logged value at 0.
    if (s.reply == Reply::None || !s.gate)
        return r;
    switch (s.reply) {
    case Reply::None:
        break;
    case Reply::Measured:
    case Reply::Plain:
    case Reply::Ship:
        r.logged = scaledBack(s.value, s.offset, s.gain);
        r.word = registerOf(r.logged);
        break;
    case Reply::Text:
        r.logged = runtime::roundHalfEven(runtime::textToDouble(s.text));
        r.word = registerOf(r.logged);
        break;
    case Reply::Flag:
        // Any value that rounds to a nonzero number becomes 1; a scaled 0.4 rounds to 0 and gives
        // 0.
        r.logged = runtime::roundHalfEven(scaledBack(s.value, s.offset, s.gain)) != 0 ? 1 : 0;
        r.word = uint16_t(r.logged);
        break;
    case Reply::StrengthSigned:
    case Reply::StrengthAbsolute: {
        double v = scaledBack(s.value, s.offset, s.gain);
        // With value -120.4, offset 0 and gain 1, the register holds 120 while the log shows -120.
        if (s.reply == Reply::StrengthAbsolute)
            v = std::fabs(v);
        r.word = registerOf(v);
        // The log shows the rounded value with the strength's own sign.
        r.logged = runtime::roundHalfEven(scaledBack(s.value, s.offset, s.gain));
        break;
    }
    }
    return r;
}

QByteArray replyFrame(const Question& q, const std::vector<ServedRegister>& registers, const CrcOf& crc)
{
    QByteArray frame;
    frame.append(char(q.slave & 0xFF));
    frame.append(char(q.function & 0xFF));
    // The byte count is twice the register count: for count 2 it is 4, followed by four zero
    // bytes.
    frame.append(char((2 * q.count) & 0xFF));
    frame.append(QByteArray(2 * q.count, '\0'));
    for (const ServedRegister& r : registers) {
        // Registers outside the question are skipped. For start 100, address 101 gives i = 1 and
        // fills bytes 5 and 6. A later entry at the same address overwrites an earlier one.
        const int32_t i = r.address - q.start;
        if (i < 0 || i >= q.count)
            continue;
        frame[3 + 2 * i] = char(r.word >> 8);
        frame[4 + 2 * i] = char(r.word & 0xFF);
    }
    return frame + modbus::crcBytes(crc(frame));
}

bool isStrengthCode(const QString& code)
{
    static const std::array<QString, 9> codes = {
        QStringLiteral("rop"),      QStringLiteral("sf"),       QStringLiteral("bm"),
        QStringLiteral("sfperc"),   QStringLiteral("bmperc"),   QStringLiteral("sflimpos"),
        QStringLiteral("sflimneg"), QStringLiteral("bmlimhog"), QStringLiteral("bmlimsag")};
    for (const QString& c : codes)
        if (c == code)
            return true;
    return false;
}

// For tag "FR12" this gives "12".
QString frameNumber(const QString& tag) { return tag.mid(2); }

} // namespace servers::busreply
