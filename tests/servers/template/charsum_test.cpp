// The character checksum of the line protocols: four upper-case hex digits,
// sums above FFFF taken modulo 10000 hex when sent and when checked.
#include "server_fixture.h"

#include "servers/template/charsum.h"

using namespace server_test;

namespace {

TEST(CharSum, SumOfCharacterCodesAsFourHexDigits)
{
    struct Case {
        QByteArray text;
        const char* sum;
    };
    const Case cases[] = {
        {"$22 013001005 ", "0282"},
        {"abc", "0126"},
        {"SD", "0097"},
        {"V0103A", "015B"},
        {"\x01", "0001"},
        {QByteArray(1, '\xFF'), "00FF"},      // codes above 127 count as 128 to 255
        {QByteArray(257, '\xFF'), "FFFF"},    // 65535: the largest sum that fits
        {QByteArray(257, '\xFF') + '\x01', "0000"}, // 65536: modulo 10000 hex
        {QByteArray(300, 'z'), "8EF8"},       // 300 x 122 = 36600 = 8EF8 hex
        {QByteArray(1000, 'z'), "DC90"},      // 122000 = 1DC90 hex: its low four digits
        {QByteArray(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sum);
        EXPECT_EQ(servers::charSum(c.text), QByteArray(c.sum));
    }
    EXPECT_EQ(servers::charSum(QByteArray(32767, '\xFF')).size(), 4);
    EXPECT_EQ(errorOf([] { servers::charSum(QByteArray(32768, 'a')); }), runtime::err::Overflow);
}

TEST(CharSum, CheckingFollowsTheSendingRule)
{
    const QByteArray longText(1000, 'z');
    EXPECT_TRUE(servers::charSumMatches("abc", "0126"));
    EXPECT_TRUE(servers::charSumMatches(longText, "DC90"));
    EXPECT_FALSE(servers::charSumMatches(longText, "1DC90"));
    EXPECT_FALSE(servers::charSumMatches("abc", "0127"));
    EXPECT_FALSE(servers::charSumMatches("abc", "126"));
    EXPECT_FALSE(servers::charSumMatches("abc", "0126\r"));
    EXPECT_FALSE(servers::charSumMatches("0282", "0282")); // a field is not its own sum
}

using Checksum = ServerTest<StubServer>;

TEST_F(Checksum, CalcChecksumNotesAnEmptyTextAtLevel1)
{
    state().DebugLevel = 1;
    const qsizetype mark = logMark();
    EXPECT_EQ(servers::CalcChecksum(server->core, "abc"), QByteArray("0126"));
    EXPECT_EQ(logSince(mark), QStringList());
    EXPECT_EQ(servers::CalcChecksum(server->core, QByteArray()), QByteArray());
    EXPECT_EQ(logSince(mark), QStringList{QStringLiteral("There was no string to calculate checksum for")});
}

} // namespace
