// Modbus RTU frames without a window or a port: the frame check, questions
// and write headers, the protocol's limits on them, and every outcome of the reply check with its texts.
#include "server_fixture.h"

#include "servers/template/modbus_frames.h"

#include <limits>

using namespace server_test;
namespace modbus = servers::modbus;

namespace {

TEST(ModbusFrames, CrcGoesOnTheLineLowByteFirst)
{
    EXPECT_EQ(modbus::crc16(hex("01 03 00 00 00 0A")), 0xCDC5);
    EXPECT_EQ(modbus::crcBytes(0xCDC5), hex("C5 CD"));
    EXPECT_EQ(modbus::withCrc(hex("01 03 00 00 00 0A")), hex("01 03 00 00 00 0A C5 CD"));
    EXPECT_EQ(modbus::withCrc(QByteArray()), hex("FF FF"));
    // A frame with its own CRC appended checks to 0.
    EXPECT_EQ(modbus::crc16(modbus::withCrc(hex("11 22 33 44 55"))), 0);
}

TEST(ModbusFrames, QuestionsAndWriteHeaders)
{
    struct Case {
        int32_t slave, function, first, count;
        const char* read;  // with its CRC
        const char* write; // header without data and CRC
    };
    const Case cases[] = {
        {1, 3, 0, 10, "01 03 00 00 00 0A C5 CD", "01 03 00 00 00 0A 14"},
        {1, 3, 100, 3, "01 03 00 64 00 03 44 14", "01 03 00 64 00 03 06"},
        {17, 16, 0x1234, 125, nullptr, "11 10 12 34 00 7D FA"},
        // Only the low bytes go on the line: slave 257 is 1, register 65536 is 0,
        // a byte count of 256 is 0.
        {257, 259, 65536, 128, nullptr, "01 03 00 00 00 80 00"},
        {-1, 3, -1, -1, nullptr, "FF 03 FF FF FF FF FE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write);
        const QByteArray head = modbus::questionHead(c.slave, c.function, c.first, c.count);
        EXPECT_EQ(head, hex(c.write).left(6));
        EXPECT_EQ(modbus::writeHeader(c.slave, c.function, c.first, c.count), hex(c.write));
        EXPECT_EQ(modbus::readQuestion(c.slave, c.function, c.first, c.count),
                  c.read ? hex(c.read) : modbus::withCrc(head));
    }
    EXPECT_EQ(errorOf([] { modbus::writeHeader(1, 16, 0, 0x40000000); }), runtime::err::Overflow);
}

TEST(ModbusFrames, QuestionsStayWithinTheProtocolsLimits)
{
    using modbus::Direction;
    using modbus::RangeFault;
    constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double Inf = std::numeric_limits<double>::infinity();
    struct Case {
        double slave, first, count;
        Direction direction;
        RangeFault fault;
        const char* text;
    };
    const Case cases[] = {
        {1, 0, 1, Direction::Read, RangeFault::None, ""},
        {247, 65535, 1, Direction::Read, RangeFault::None, ""},
        {1, 0, 125, Direction::Read, RangeFault::None, ""},
        {1, 65411, 125, Direction::Read, RangeFault::None, ""}, // registers 65411 to 65535
        {1, 0, 123, Direction::Write, RangeFault::None, ""},
        {0, 100, 1, Direction::Write, RangeFault::None, ""}, // a broadcast write
        {1.4, 99.5, 1.5, Direction::Read, RangeFault::None, ""}, // rounded as the question takes them: 1, 100, 2
        {0, 100, 1, Direction::Read, RangeFault::Slave, "slave 0 is outside 1-247"}, // nobody answers a broadcast
        {248, 100, 1, Direction::Read, RangeFault::Slave, "slave 248 is outside 1-247"},
        {248, 100, 1, Direction::Write, RangeFault::Slave, "slave 248 is outside 0-247"},
        {300, 100, 1, Direction::Read, RangeFault::Slave, "slave 300 is outside 1-247"},
        {-1, 100, 1, Direction::Read, RangeFault::Slave, "slave -1 is outside 1-247"},
        {0.5, 100, 1, Direction::Read, RangeFault::Slave, "slave 0.5 is outside 1-247"}, // rounds to 0
        {247.5, 100, 1, Direction::Read, RangeFault::Slave, "slave 247.5 is outside 1-247"}, // rounds to 248
        {1e10, 100, 1, Direction::Read, RangeFault::Slave, "slave 10000000000 is outside 1-247"},
        {Nan, 100, 1, Direction::Read, RangeFault::Slave, nullptr},
        {1, 70000, 1, Direction::Read, RangeFault::Register, "register 70000 is outside 0-65535"},
        {1, 65536, 1, Direction::Write, RangeFault::Register, "register 65536 is outside 0-65535"},
        {1, 65535.5, 1, Direction::Read, RangeFault::Register, "register 65535.5 is outside 0-65535"},
        {1, -1, 1, Direction::Read, RangeFault::Register, "register -1 is outside 0-65535"},
        {1, 3e9, 1, Direction::Read, RangeFault::Register, "register 3000000000 is outside 0-65535"},
        {1, -Inf, 1, Direction::Read, RangeFault::Register, nullptr},
        {1, 0, 126, Direction::Read, RangeFault::Count, "126 registers are outside 1-125 for a read"},
        {1, 0, 124, Direction::Write, RangeFault::Count, "124 registers are outside 1-123 for a write"},
        {1, 0, 0, Direction::Read, RangeFault::Count, "0 registers are outside 1-125 for a read"},
        {1, 0, -3, Direction::Write, RangeFault::Count, "-3 registers are outside 1-123 for a write"},
        {1, 0, Nan, Direction::Read, RangeFault::Count, nullptr},
        {1, 65500, 37, Direction::Read, RangeFault::End, "registers 65500-65536 pass 65535"},
        {1, 65535, 2, Direction::Write, RangeFault::End, "registers 65535-65536 pass 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slave << " " << c.first << " " << c.count);
        const modbus::RangeCheck r = modbus::questionRange(c.slave, c.first, c.count, c.direction);
        EXPECT_EQ(r.fault, c.fault);
        if (c.text)
            EXPECT_EQ(r.text, QString::fromLatin1(c.text));
        else
            EXPECT_FALSE(r.text.isEmpty());
    }
}

// The question of registers 100 to 102 of slave 1, and its good reply.
const QByteArray Question = hex("01 03 00 64 00 03 44 14");
QByteArray goodReply() { return modbus::withCrc(hex("01 03 06 00 C8 FF 38 FF FF")); }

TEST(ModbusReplyCheck, EveryOutcomeWithItsTexts)
{
    QByteArray badCrc = goodReply();
    badCrc[badCrc.size() - 1] = static_cast<char>(badCrc.back() ^ 0x01);
    struct Case {
        const char* name;
        QByteArray reply;
        bool noChecksumCheck;
        bool accepted;
        bool crcChecked;
        const char* label;
        const char* slotText;
        const char* raised;
    };
    const char* length = "Wrong message length";
    const char* header = "Received header not same as in question";
    const char* count = "Different number of data in question and answer";
    const Case cases[] = {
        {"good", goodReply(), false, true, true, "Reply is OK", "", ""},
        {"good, unchecked", goodReply(), true, true, false, "Reply is OK", "", ""},
        {"wrong CRC, unchecked", badCrc, true, true, false, "Reply is OK", "", ""},
        {"short", modbus::withCrc(hex("01 03 06 00 C8 FF 38")), false, false, false, length, "Wrong message length ", length},
        {"exception answer", modbus::withCrc(hex("01 83 02")), false, false, false, length, "Wrong message length ", length},
        {"empty", QByteArray(), false, false, false, length, "Wrong message length ", length},
        {"long", goodReply() + '\0', false, false, false, length, "Wrong message length ", length},
        {"checksum", badCrc, false, false, true, "Checksum is WRONG", "Checksum is WRONG ", "Checksum error"},
        {"other slave", modbus::withCrc(hex("02 03 06 00 C8 FF 38 FF FF")), false, false, true, header,
         "Received header not same as in question ", header},
        {"other function", modbus::withCrc(hex("01 04 06 00 C8 FF 38 FF FF")), false, false, true, header,
         "Received header not same as in question ", header},
        // The header test comes before the byte count test.
        {"other slave and count", modbus::withCrc(hex("02 03 04 00 C8 FF 38 FF FF")), false, false, true, header,
         "Received header not same as in question ", header},
        {"byte count", modbus::withCrc(hex("01 03 04 00 C8 FF 38 FF FF")), false, false, true, count,
         "Different number of data in question and answer ", count},
        // The length test comes first: a wrong length with a wrong CRC is a wrong length.
        {"short with a bad CRC", hex("01 03 06 00 C8 FF 38 00 00"), false, false, false, length,
         "Wrong message length ", length},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const modbus::ReplyCheck r = modbus::checkReply(Question, c.reply, c.noChecksumCheck);
        EXPECT_EQ(r.accepted, c.accepted);
        EXPECT_EQ(r.crcChecked, c.crcChecked);
        EXPECT_EQ(r.label, QString::fromLatin1(c.label));
        EXPECT_EQ(r.slotText, QString::fromLatin1(c.slotText));
        EXPECT_EQ(r.raised, QString::fromLatin1(c.raised));
        if (QByteArray(c.name) != "checksum") {
            EXPECT_EQ(r.log, QString());
            EXPECT_TRUE(r.receivedCrc.isEmpty() && r.calculatedCrc.isEmpty());
        }
    }
}

TEST(ModbusReplyCheck, ChecksumRefusalCarriesTheExchange)
{
    QByteArray reply = goodReply();
    reply.chop(2);
    const QByteArray calculated = modbus::crcBytes(modbus::crc16(reply));
    reply += "AB";
    const modbus::ReplyCheck r = modbus::checkReply(Question, reply, false);
    EXPECT_EQ(r.receivedCrc, QByteArray("AB"));
    EXPECT_EQ(r.calculatedCrc, calculated);
    EXPECT_EQ(r.logLevel, 2);
    EXPECT_EQ(r.log, QStringLiteral("Reply was WRONG.\r\n") + Indent + QStringLiteral("Ask                 :01 03 00 64 00 03 44 14")
                         + Indent + QStringLiteral("Reply               :01 03 06 00 C8 FF 38 FF FF 41 42") + Indent
                         + QStringLiteral("Checksum recieved   :AB\r\n") + Indent + QStringLiteral("Checksum calculated :")
                         + QString::fromLatin1(calculated) + QStringLiteral("\r\n") + Indent
                         + QStringLiteral("Got Length: 11\r\n"));
}

TEST(ModbusReplyCheck, OnlyTheLowByteOfTheCountIsAskedAndAShortQuestionIsAnError)
{
    // Byte 5 of the question is not consulted: 01 03 counts as 3 registers.
    EXPECT_TRUE(modbus::checkReply(hex("01 03 00 64 01 03"), goodReply(), false).accepted);
    EXPECT_EQ(errorOf([] { modbus::checkReply(hex("01 03 00 64 00"), goodReply(), false); }), runtime::err::InvalidCall);
}

TEST(ModbusReplyCheck, NoReplyRefusal)
{
    const modbus::ReplyCheck r = modbus::noReply();
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(r.label, QStringLiteral("No reply received"));
    EXPECT_EQ(r.slotText, QStringLiteral("Timeout for "));
    EXPECT_EQ(r.raised, QStringLiteral("No reply received"));
    EXPECT_EQ(r.log, QStringLiteral("No reply received"));
    EXPECT_EQ(r.logLevel, 3);
}

TEST(ModbusFrames, RegisterFieldByOffset)
{
    const QByteArray reply = goodReply(); // 01 03 06 | 00 C8 | FF 38 | FF FF | CRC
    EXPECT_EQ(modbus::registerField(reply, 0), hex("00 C8"));
    EXPECT_EQ(modbus::registerField(reply, 2), hex("FF FF"));
    EXPECT_EQ(modbus::registerField(reply, 3), reply.right(2)); // the CRC, when a row lies past the count
    EXPECT_EQ(modbus::registerField(reply, 0.25), hex("00 C8")); // position 4.5 rounds to 4
    EXPECT_EQ(modbus::registerField(reply, 0.75), hex("FF 38")); // 5.5 rounds to 6
    EXPECT_EQ(modbus::registerField(reply, -1.5), hex("01 03")); // position 1
    EXPECT_EQ(modbus::registerField(reply, 10), QByteArray());
    EXPECT_EQ(errorOf([&] { modbus::registerField(reply, -2); }), runtime::err::InvalidCall);
    EXPECT_EQ(errorOf([&] { modbus::registerField(reply, 20000); }), runtime::err::Overflow);
}

} // namespace
