// The byte and check routines of the Modbus servers: CRC-16/MODBUS with its
// log lines, hex texts, and the conversions between integers and bytes.
#include "server_fixture.h"

using namespace server_test;

namespace {

using Bytes = ServerTest<StubServer>;

// Each expected value is the CRC-16/MODBUS of the frame as a 16-bit number; the empty frame gives
// 0xFFFF, the register's start value, because no byte is folded in.
TEST(Crc16, KnownFrames)
{
    struct Case {
        const char* bytes;
        uint16_t crc;
    };
    const Case cases[] = {
        {"01 03 00 00 00 0A", 0xCDC5},
        {"01 03 00 64 00 03", 0x1444},
        {"01 10 00 64 00 01 02 00 18", 0x7EAE},
        {"", 0xFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(servers::crc16(hex(c.bytes)), c.crc) << c.bytes;
    // A frame with its own CRC appended checks to 0.
    EXPECT_EQ(servers::crc16(withCrc(hex("11 22 33 44 55"))), 0);
}

TEST_F(Bytes, CalcCrcReturnsTheCrcAndLogsItAtLevel4)
{
    // logMark notes where the log ends now, so logSince returns only the lines written by the call
    // in between.
    const qsizetype mark = logMark();
    const int32_t crc = servers::CalcCRC(server->core, hex("01 03 00 00 00 0A"));
    EXPECT_EQ(crc, 0xCDC5); // positive: the low 16 bits, 0 to 65535
    // Taken low byte first, the CRC becomes the bytes C5 CD, the order in which a Modbus frame
    // carries its check.
    EXPECT_EQ(servers::LongToBytes(crc, true, 2), hex("C5 CD"));
    EXPECT_EQ(state().Section, QStringLiteral("CalcCRC"));
    // The line shows the input as spaced hex, the CRC as four hex digits, then its two bytes low
    // first as Latin-1 characters (code points C5 and CD), then the CRC in hex again.
    EXPECT_EQ(logSince(mark), QStringList{QStringLiteral("CalcCRC: Input string '01 03 00 00 00 0A' CalcCRC return 'CDC5' "
                                                         "(CRC \u00C5\u00CD)(Hex CDC5)")});
}

TEST_F(Bytes, CalcCrcOfNothingIsZeroWithItsNote)
{
    const qsizetype mark = logMark();
    // Unlike crc16, which gives 0xFFFF for no bytes, CalcCRC returns 0 and writes a note in place
    // of the CRC line.
    EXPECT_EQ(servers::CalcCRC(server->core, QByteArray()), 0);
    EXPECT_EQ(logSince(mark), QStringList{QStringLiteral("CalcCRC: There was no string to calculate checksum for")});

    // Below level 4 neither line is written.
    state().DebugLevel = 3;
    const qsizetype quiet = logMark();
    servers::CalcCRC(server->core, QByteArray());
    servers::CalcCRC(server->core, hex("01"));
    EXPECT_EQ(logSince(quiet), QStringList());
}

TEST(StringToHex, BytesAsSpacedUpperCaseHex)
{
    EXPECT_EQ(servers::StringToHex(hex("01 0A FF")), QStringLiteral("01 0A FF"));
    EXPECT_EQ(servers::StringToHex(hex("00")), QStringLiteral("00"));
    EXPECT_EQ(servers::StringToHex(QByteArray()), QString());
    // Each byte takes two digits and a separating space, none after the last: 32767 bytes give
    // 32767 × 3 − 1 characters, the longest accepted, and one byte more raises Overflow.
    EXPECT_EQ(servers::StringToHex(QByteArray(32767, 'a')).size(), 32767 * 3 - 1);
    EXPECT_EQ(errorOf([] { servers::StringToHex(QByteArray(32768, 'a')); }), runtime::err::Overflow);
}

TEST(HexPadded, PadsToTheDigits)
{
    struct Case {
        int32_t value;
        int digits;
        const char* text;
    };
    const Case cases[] = {
        {10, 4, "000A"}, {-1, 4, "FFFFFFFF"}, {0xCDC5, 2, "CDC5"}, {0xCDC5, 4, "CDC5"}, {0, 2, "00"}, {255, 1, "FF"},
    };
    // digits is a minimum width: shorter hex is padded with zeros, longer hex is kept whole, so
    // 255 at one digit is FF and -1 shows all eight digits of its 32-bit pattern.
    for (const Case& c : cases)
        EXPECT_EQ(servers::HexPadded(c.value, c.digits), QString::fromLatin1(c.text)) << c.value << " " << c.digits;
}

TEST(LongToBytes, LowSixteenBitsInEitherOrder)
{
    struct Case {
        int32_t value;
        bool lowFirst;
        int32_t count;
        const char* bytes;
    };
    // Only the low 16 bits count: 70000 is 0x11170, giving 11 70, and 65536 and INT32_MIN give 00
    // 00. A count of 1 gives the low byte alone in either order; counts of 0 or 3 give no bytes.
    const Case cases[] = {
        {4660, true, 2, "34 12"},  {4660, false, 2, "12 34"}, {4660, false, 1, "34"},      {4660, true, 3, ""},
        {4660, true, 0, ""},       {-1, false, 2, "FF FF"},   {65536, false, 2, "00 00"},  {-32768, false, 2, "80 00"},
        {70000, false, 2, "11 70"}, {-3, false, 2, "FF FD"},  {INT32_MIN, true, 2, "00 00"}, {INT32_MAX, true, 2, "FF FF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(servers::LongToBytes(c.value, c.lowFirst, c.count), hex(c.bytes))
            << c.value << " " << c.lowFirst << " " << c.count;
}

TEST_F(Bytes, ConvBytesToLongReadsBigEndian)
{
    struct Case {
        const char* bytes;
        bool isSigned;
        int32_t value;
    };
    // A signed read takes its sign from the top bit of the first byte given: FF 38 is 0xFF38 −
    // 0x10000 = −200 and 80 00 00 is −8388608, while 00 00 80 00 stays 32768 because its first
    // byte is 0.
    const Case cases[] = {
        {"FF FF", false, 65535},   {"FF FF", true, -1},           {"7F FF", false, 32767}, {"7F FF", true, 32767},
        {"00 00 80 00", true, 32768}, {"FF 38", true, -200},      {"80 00", true, -32768}, {"", false, 0},
        {"FF", true, -1},          {"80 00 00", true, -8388608},  {"7F FF FF FF", false, INT32_MAX},
        {"12 34 56", false, 0x123456},
    };
    for (const Case& c : cases)
        EXPECT_EQ(servers::ConvBytesToLong(server->core, hex(c.bytes), c.isSigned), c.value) << c.bytes << " " << c.isSigned;
    EXPECT_EQ(state().Section, QStringLiteral("ConvBytesToLong"));
}

TEST_F(Bytes, ConvBytesToLongErrors)
{
    // Past the 32-bit range, whether signed or not; no bytes to sign.
    EXPECT_EQ(errorOf([&] { servers::ConvBytesToLong(server->core, hex("80 00 00 00"), true); }), runtime::err::Overflow);
    EXPECT_EQ(errorOf([&] { servers::ConvBytesToLong(server->core, hex("01 00 00 00 00"), false); }), runtime::err::Overflow);
    EXPECT_EQ(errorOf([&] { servers::ConvBytesToLong(server->core, QByteArray(), true); }), runtime::err::InvalidCall);
}

} // namespace
