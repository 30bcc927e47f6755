// The DPS message path as pure functions: fields, messages and checksums.
#include "clients/draftfeed/dps.h"
#include "tests/harness/errors.h"
#include "tests/platform/runtime/locale_fixture.h"

#include <gtest/gtest.h>

using namespace draftfeed;

namespace {

// Fixture that switches the locale: useEnglish and useGerman set the user locale whose number
// texts ScaleValue reads, so each test fixes the decimal separator before it scales anything.
class DpsFields : public runtime_test::UserLocaleTest {};

} // namespace

TEST(DpsMessage, ChecksumExamplesOfTheDps)
{
    // Each case pairs a two-letter code and a six-character field with the whole message expected,
    // without its CR LF: BuildMessage gives 11 bytes, and AppendChecksum adds one checksum byte
    // and then CR LF.
    struct Case {
        const char* code;
        const char* field;
        const char* message;
    };
    const Case cases[] = {
        {"DF", "000123", "#0DF0001230B"},
        {"DA", "001234", "#0DA0012340A"},
        {"TR", "000000", "#0TR0000000F"},
        {"HE", "0000-5", "#0HE0000-50U"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const QByteArray built = BuildMessage(c.code, c.field);
        EXPECT_EQ(built.size(), 11);
        EXPECT_EQ(AppendChecksum(built), QByteArray(c.message) + "\r\n");
    }
}

TEST(DpsMessage, EveryMessageIsFourteenBytesWithAChecksumFrom40To7F)
{
    for (const MessageCode& m : SendOrder) {
        // Steps of 97 from -32768 take 676 values across the 16-bit range for each code; 11 built
        // bytes plus the checksum byte and CR LF make the 14 bytes of MessageLength.
        for (int value = -32768; value <= 32767; value += 97) {
            const QByteArray message = AppendChecksum(BuildMessage(m.code, fieldOf(int16_t(value))));
            ASSERT_EQ(message.size(), qsizetype(MessageLength)) << value;
            EXPECT_TRUE(message.startsWith("#0" + QByteArray(m.code.data(), 2)));
            // Byte 10 comes after "#0", the code and the six field characters, so it is the '0'
            // that the 11 built bytes end with.
            EXPECT_EQ(message[10], '0');
            const unsigned char check = static_cast<unsigned char>(message[11]);
            EXPECT_GE(check, 0x40u);
            EXPECT_LE(check, 0x7Fu);
            EXPECT_TRUE(message.endsWith("\r\n"));
        }
    }
}

TEST_F(DpsFields, ReadingsScaleRoundHalfToEvenAndKeepTheirZerosBeforeTheSign)
{
    useEnglish();
    struct Case {
        const char* reading;
        double factor;
        const char* field; // empty: the error below
        int error;
    };
    // A field is six characters, with zeros on the left and any minus sign after them: -0.05 times
    // 100 is -5, written as 0000-5.
    const Case cases[] = {
        {"0.125", 100, "000012", 0},   // 12.5 to the even 12
        {"0.375", 100, "000038", 0},   // 37.5 to the even 38
        {"-0.05", 100, "0000-5", 0},
        {"0.5", -100, "000-50", 0},    // a negative factor turns the direction
        {"1.5", 0, "000000", 0},
        {"123", 1, "000123", 0},
        {"0", 100, "000000", 0},       // the values of a server not yet started
        {"327.67", 100, "032767", 0},
        {"-327.68", 100, "-32768", 0},
        {"-327.685", 100, "-32768", 0}, // -32768.5 to the even -32768
        {"400", 100, "", 6},            // 40000 does not fit 16 bits
        {"327.675", 100, "", 6},        // 32767.5 rounds to 32768
        {"1.23456789098765E+18", 100, "", 6}, // the server's no-value marker
        {"", 100, "", 13},
        {"8.5m", 100, "", 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reading);
        QByteArray field;
        // errorOf gives the number of the error the lambda raises, or 0 when there is none; a
        // failing ScaleValue never assigns field, so those cases expect it to stay empty.
        EXPECT_EQ(harness::errorOf([&] { field = ScaleValue(QString::fromLatin1(c.reading), c.factor); }), c.error);
        EXPECT_EQ(field, QByteArray(c.field));
    }
}

TEST_F(DpsFields, ReadingsAreTheUsersLocaleNumberTexts)
{
    useGerman();
    EXPECT_EQ(ScaleValue(QStringLiteral("0,125"), 100), "000012");
    // -8,5 times 10 is -85, padded on the left to 000-85.
    EXPECT_EQ(ScaleValue(QStringLiteral("-8,5"), 10), "000-85");
}

TEST_F(DpsFields, AReadingThatCannotBeScaledCostsOnlyItsOwnField)
{
    useEnglish();
    std::array<QString, ReadingCount> readings{QStringLiteral("9.12"), QStringLiteral("8.5"),
                                               QStringLiteral("1.23456789098765E+18"), QStringLiteral("8.84"),
                                               QStringLiteral("0.62"), QStringLiteral("-0.05")};
    const std::array<double, ReadingCount> factors{100, 10, 100, 100, 100, -100};
    // Readings and factors follow Reading order, aft first: 9.12 times 100 gives DraftAft 000912,
    // 8.5 times 10 gives DraftFore 000085, and -0.05 times -100 gives List 000005.
    const auto fields = ScaleValues(readings, factors);
    EXPECT_EQ(fields[DraftAft].text, "000912");
    EXPECT_EQ(fields[DraftFore].text, "000085");
    // Only the third reading, the marker, fails to scale; the ASSERT stops the test here so that a
    // missing error is never dereferenced on the next line.
    ASSERT_TRUE(fields[DraftStb].error);
    EXPECT_EQ(fields[DraftStb].error->number(), runtime::err::Overflow);
    EXPECT_EQ(fields[DraftPort].text, "000884");
    EXPECT_EQ(fields[Trim].text, "000062");
    EXPECT_EQ(fields[List].text, "000005");
    for (Reading r : {DraftAft, DraftFore, DraftPort, Trim, List})
        EXPECT_FALSE(fields[r].error) << r;
}
