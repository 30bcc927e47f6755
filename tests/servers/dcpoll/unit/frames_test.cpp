// The DC2000 frames as pure functions: questions and write headers, the
// reply checks in their order, the value texts of a reply and the write fields.

#include "servers/dcpoll/frames.h"

#include "platform/runtime/error.h"
#include "platform/runtime/numbers.h"
#include "servers/template/charsum.h"
#include "tests/harness/errors.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace dcpoll;
using harness::errorOf;

// A frame as the DC2000 sends it: body, blank, checksum, CR LF.
QByteArray framed(const QByteArray& body)
{
    const QByteArray head = body + " ";
    return head + servers::charSum(head) + "\r\n";
}

// A reply of request `req` for tanks first..last with the given fields.
QByteArray reply(const QByteArray& req, const QByteArray& range, const QByteArray& fields, char errorByte = ' ')
{
    const QByteArray length = QByteArray::number(fields.size() + 13).rightJustified(3, '0');
    return framed("$" + req + errorByte + length + range + fields);
}

TEST(DcpollFrames, QuestionOfRequest22ForTanks1To5)
{
    const std::optional<TankRange> range = tankRange(QStringLiteral("22"), 22, 1, 5, false);
    ASSERT_TRUE(range);
    EXPECT_EQ(question(QStringLiteral("22"), *range), QByteArray("$22 013001005 0282\r\n"));
}

TEST(DcpollFrames, ReplyLengthKnownFromAReadQuestion)
{
    const struct {
        QByteArray question;
        int32_t length;
    } cases[] = {
        {question(QStringLiteral("22"), {"001", "005"}), 60},
        {question(QStringLiteral("23"), {"007", "007"}), 28},
        {question(QStringLiteral("28"), {"001", "001"}), 0}, // a record of its own shape
        {writeHeader(QStringLiteral("25"), 2, {"001", "002"}) + "00001.00 00002.00 1234\r\n", 0},
        {"$22 013005001 0000\r\n", 0}, // last before first
        {"$22 0130x1005 0000\r\n", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replyLength(c.question), c.length) << c.question.constData();
}

TEST(DcpollFrames, TankRangesAndHeaders)
{
    struct Case {
        const char* req;
        double number;
        int32_t first;
        int32_t rows;
        const char* header; // empty: the request does not fit a frame
    };
    const Case cases[] = {
        {"23", 23, 4, 1, "$23 021004004"},
        {"22", 22, 1, 3, "$22 037001003"},
        // Request 28 is one record of tank 1, whatever its rows say; its
        // length field still counts the rows.
        {"28", 28, 7, 2, "$28 029001001"},
        {"22", 22, 999, 1, "$22 021999999"},
        {"22", 22, 0, 1, "$22 021000000"},
        // Positions that would shift: four-digit or negative tank numbers,
        // a request number of other than two characters, more fields than
        // the length field counts.
        {"22", 22, 1000, 1, ""},
        {"22", 22, 998, 3, ""},
        {"22", 22, -1, 1, ""},
        {"028", 28, 1, 1, ""},
        {"2", 2, 1, 1, ""},
        {"22", 22, 1, 123, "$22 997001123"},
        {"22", 22, 1, 124, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.req) + " " + std::to_string(c.first) + "+" + std::to_string(c.rows));
        const std::optional<TankRange> range = tankRange(QString::fromLatin1(c.req), c.number, c.first, c.rows, true);
        if (!*c.header) {
            EXPECT_FALSE(range);
            continue;
        }
        ASSERT_TRUE(range);
        EXPECT_EQ(writeHeader(QString::fromLatin1(c.req), c.rows, *range), QByteArray(c.header));
        const QByteArray q = question(QString::fromLatin1(c.req), *range);
        EXPECT_EQ(q.size(), 20);
        EXPECT_EQ(q.mid(4, 9), "013" + range->first + range->last);
    }
    // A read question does not count its rows, and request 28's reply is one
    // record whatever its rows: only the replies of other requests carry a
    // field per row.
    EXPECT_FALSE(tankRange(QStringLiteral("22"), 22, 1, 124, false));
    EXPECT_FALSE(tankRange(QStringLiteral("28"), 28, 1, 124, true));
    const std::optional<TankRange> record = tankRange(QStringLiteral("28"), 28, 1, 200, false);
    ASSERT_TRUE(record);
    EXPECT_EQ(question(QStringLiteral("28"), *record), QByteArray("$28 013001001 0284\r\n"));
}

TEST(DcpollFrames, ReplyChecksInTheirOrder)
{
    const QByteArray q = "$22 013001002 " + servers::charSum("$22 013001002 ") + "\r\n";
    const QByteArray good = reply("22", "001002", "  12.345  67.890");
    QByteArray lowerSum = good;
    lowerSum.replace(good.size() - 6, 4, good.mid(good.size() - 6, 4).toLower());
    QByteArray sumOffByOne = good;
    sumOffByOne[good.size() - 3] = sumOffByOne[good.size() - 3] == '9' ? '8' : char(sumOffByOne[good.size() - 3] + 1);
    QByteArray wrongLength = good;
    wrongLength.replace(4, 3, "028");
    QByteArray nonDigitLength = good;
    nonDigitLength.replace(4, 3, " 29");

    struct Case {
        const char* name;
        QByteArray reply;
        bool noChecksumCheck;
        const char* label;
        const char* raised;
    };
    const Case cases[] = {
        {"good", good, false, "Reply is OK", ""},
        {"empty", "", false, "Wrong message length", "Wrong message length"},
        {"lone line feed", "\n", false, "Wrong message length", "Wrong message length"},
        {"too short for its length field", "$22 0", false, "Wrong message length", "Wrong message length"},
        {"length field not three digits", nonDigitLength, false, "Wrong message length", "Wrong message length"},
        // A wrong length with a wrong checksum reports the length.
        {"wrong length field", wrongLength, false, "Wrong message length", "Wrong message length"},
        {"checksum off by one", sumOffByOne, false, "Checksum is WRONG", "Checksum error"},
        {"checksum in lower case", lowerSum, false, "Checksum is WRONG", "Checksum error"},
        {"checksum not checked", sumOffByOne, true, "Reply is OK", ""},
        {"other request", reply("23", "001002", "  12.345  67.890"), false,
         "Received request number not same as in question", "Received request number not same as in question"},
        // The request number is tested before the error byte.
        {"other request with error byte", reply("23", "001002", "  12.345  67.890", 'E'), false,
         "Received request number not same as in question", "Received request number not same as in question"},
        {"error byte", reply("22", "001002", "  12.345  67.890", 'E'), false, "Error byte in received message",
         "Error byte in received message"},
        {"lower-case e is no error byte", reply("22", "001002", "  12.345  67.890", 'e'), false, "Reply is OK", ""},
        {"other tank range", reply("22", "001003", "  12.345  67.890"), false, "Wrong first or last tank number received",
         "Wrong first or last tank number received"},
        // Too short for a frame: its tank range would hold its checksum.
        {"no tank range", framed("$22 007"), false, "Wrong message length", "Wrong message length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReplyCheck check = checkReply(q, c.reply, c.noChecksumCheck);
        EXPECT_EQ(check.label, QString::fromLatin1(c.label));
        EXPECT_EQ(check.accepted, QString::fromLatin1(c.label) == QLatin1String("Reply is OK"));
        if (!check.accepted) {
            EXPECT_EQ(check.slotText, check.label + QLatin1Char(' '));
            EXPECT_EQ(check.raised, QString::fromLatin1(c.raised));
        }
    }
    EXPECT_EQ(noReply().slotText, QStringLiteral("Timeout for "));
    EXPECT_EQ(noReply().label, QStringLiteral("No reply received"));
}

// A reply shorter than a frame without fields has its checksum where its
// tank range belongs, and no data part; even one whose length field, sum,
// request number, error byte and tank range all agree has a wrong length.
TEST(DcpollFrames, AReplyShorterThanAFrameWithoutFieldsHasAWrongLength)
{
    for (int length = 14; length <= 20; ++length) {
        SCOPED_TRACE(length);
        const QByteArray head = "$22 " + QByteArray::number(length - 7).rightJustified(3, '0') + QByteArray(length - 13, '0');
        const QByteArray reply = head + servers::charSum(head) + "\r\n";
        ASSERT_EQ(reply.size(), length);
        // A question that asks for the tank range the reply names.
        const QByteArray q = "$22 013" + reply.mid(7, 6) + " 0000\r\n";
        const ReplyCheck check = checkReply(q, reply, false);
        EXPECT_EQ(check.label, length < 20 ? QStringLiteral("Wrong message length") : QStringLiteral("Reply is OK"));
    }
}

TEST(DcpollFrames, ChecksumBlockShowsBothSumsAndTheLength)
{
    const QByteArray q = "$22 013001001 " + servers::charSum("$22 013001001 ") + "\r\n";
    QByteArray r = reply("22", "001001", "  12.345");
    r.replace(r.size() - 6, 4, "ABCD");
    const ReplyCheck check = checkReply(q, r, false);
    ASSERT_TRUE(check.checksumRefused);
    EXPECT_EQ(check.received, "ABCD");
    EXPECT_EQ(check.calculated, servers::charSum(r.left(r.size() - 6)));
    const QString indent(23, QLatin1Char(' '));
    EXPECT_EQ(checksumBlock(q, r, check),
              QStringLiteral("Reply was WRONG.\r\n") + indent + QStringLiteral("Ask                 :") + QString::fromLatin1(q)
                  + indent + QStringLiteral("Reply               :") + QString::fromLatin1(r) + indent
                  + QStringLiteral("Checksum recieved   :ABCD\r\n") + indent + QStringLiteral("Checksum calculated :")
                  + QString::fromLatin1(check.calculated) + QStringLiteral("\r\n") + indent + QStringLiteral("Got Length: 28\r\n"));
}

TEST(DcpollFrames, ValueTextsByRequestNumber)
{
    const QByteArray data = "A1234.56  12.345 OFFSCANOFFSCAN ";
    struct Case {
        int32_t i;
        double request;
        bool seven;
        std::variant<Offscan, PassOver, QString> expected;
    };
    const Case cases[] = {
        {0, 23, false, QStringLiteral("1234.56")},
        {0, 29, false, QStringLiteral("1234.56")},
        {0, 34, false, QStringLiteral("1234.56")},
        {0, 22, false, QStringLiteral("A1234.56")},
        {0, 22, true, QStringLiteral("1234.56")},
        {1, 22, false, QStringLiteral("  12.345")},
        {1, 40, false, QStringLiteral("  12.345")},
        {1, 21, false, PassOver{}},
        // " OFFSCAN" comes first, for every request; "OFFSCAN " is no such word.
        {2, 21, false, Offscan{}},
        {2, 23, false, Offscan{}},
        {2, 28, false, Offscan{}},
        {3, 22, false, QStringLiteral("OFFSCAN ")},
        // Past the end of the data: empty.
        {4, 22, false, QString()},
        {4, 23, false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.i) + " of request " + std::to_string(c.request));
        const FieldText got = fieldText(data, c.i, c.request, QStringLiteral("UN"), c.seven);
        ASSERT_EQ(got.index(), c.expected.index());
        if (const QString* text = std::get_if<QString>(&got)) {
            EXPECT_EQ(*text, std::get<QString>(c.expected));
        }
    }
}

TEST(DcpollFrames, Request28RecordByStatusWords)
{
    auto record = [](const char* trimWord, const char* listWord) {
        return QByteArray("        ") + trimWord + listWord + "   0.100  -0.200   1.300  -1.400";
    };
    struct Case {
        const char* trimWord;
        const char* listWord;
        const char* code;
        const char* text;
    };
    const Case cases[] = {
        {"MEASURED", "MEASURED", "TR", "   1.300"},
        {"MEASURED", "MEASURED", "HE", "  -1.400"},
        {"   FIXED", "   FIXED", "TR", "   0.100"},
        {"   FIXED", "   FIXED", "HE", "  -0.200"},
        {"MEASURED", "   FIXED", "HE", "  -0.200"},
        // An unknown word or code gives an empty text of the row's own.
        {"measured", "MEASURED", "TR", ""},
        {"MEASURED", "MEASURED", "GM", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.trimWord) + "/" + c.listWord + " " + c.code);
        for (int32_t i : {0, 1}) {
            const FieldText got = fieldText(record(c.trimWord, c.listWord), i, 28, QString::fromLatin1(c.code), false);
            ASSERT_TRUE(std::holds_alternative<QString>(got));
            EXPECT_EQ(std::get<QString>(got), QString::fromLatin1(c.text));
        }
    }
}

class WriteFields : public ::testing::TestWithParam<QLocale::Language> {
protected:
    void SetUp() override { runtime::setUserLocale(QLocale(GetParam(), GetParam() == QLocale::German ? QLocale::Germany : QLocale::UnitedStates)); }
    void TearDown() override { runtime::resetUserLocale(); }
};

TEST_P(WriteFields, FilledToWidthWithTheLocalesSeparator)
{
    const QChar sep = runtime::decimalSeparator();
    struct Case {
        double value;
        const char* pattern;
        int width;
        char suffix;
        const char* field; // with "." for the separator
    };
    const Case cases[] = {
        {1234.56, "0.0", 8, 0, "  1234.6"},
        {12.5, "0.000", 7, 'U', " 12.500U"},
        {12.5, "0.000", 7, 'L', " 12.500L"},
        {-0.25, "0.000", 7, 'U', " -0.250U"},
        {150, "0.0", 8, 0, "   150.0"},
        {0.99, "0.00000", 8, 0, " 0.99000"},
        {1234567, "0", 8, 0, " 1234567"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        QString expected = QString::fromLatin1(c.field);
        expected.replace(QLatin1Char('.'), sep);
        const QString got = writeField(c.value, QString::fromLatin1(c.pattern), c.width, c.suffix);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(got.size(), 8);
    }
}

TEST_P(WriteFields, OverWideOrNonFiniteValuesAreRefused)
{
    EXPECT_EQ(errorOf([] { writeField(1234567.8, QStringLiteral("0.0"), 8, 0); }), runtime::err::Overflow);
    EXPECT_EQ(errorOf([] { writeField(10000, QStringLiteral("0.000"), 7, 'U'); }), runtime::err::Overflow);
    EXPECT_EQ(errorOf([] { writeField(std::numeric_limits<double>::quiet_NaN(), QStringLiteral("0.0"), 8, 0); }),
              runtime::err::Overflow);
    EXPECT_EQ(errorOf([] { writeField(std::numeric_limits<double>::infinity(), QStringLiteral("0"), 8, 0); }),
              runtime::err::Overflow);
    EXPECT_EQ(writeField(9999.999, QStringLiteral("0.000"), 8, 0).size(), 8);
}

INSTANTIATE_TEST_SUITE_P(PointAndComma, WriteFields, ::testing::Values(QLocale::English, QLocale::German));

} // namespace
