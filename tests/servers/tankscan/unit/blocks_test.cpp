// The Saab block protocol as pure functions: blocks from rows, questions,
// reply checks and fields, and the fields of the write blocks.
#include "servers/tankscan/blocks.h"

#include "platform/runtime/error.h"
#include "tests/harness/errors.h"

#include <gtest/gtest.h>

#include <limits>

using harness::errorOf;
using namespace tankscan;

namespace {

// One expected block: its definition text, the position its question starts at, how many rows it
// covers, and the 1-based input row it begins at. Rows that get no place still count toward that
// index, so "VA" at position 6 begins at row 4 in the out-of-range test.
struct PlannedBlock {
    const char* definition;
    int first;
    int rowCount;
    int firstRow;
};

void expectBlocks(const Blocks& got, std::vector<PlannedBlock> want)
{
    // ASSERT stops this helper on a size mismatch, so the loop never indexes past the end of
    // got.blocks.
    ASSERT_EQ(got.blocks.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.blocks[i].definition, QString::fromLatin1(want[i].definition));
        EXPECT_EQ(got.blocks[i].first, want[i].first);
        EXPECT_EQ(got.blocks[i].rowCount, want[i].rowCount);
        EXPECT_EQ(got.blocks[i].firstRow, want[i].firstRow);
    }
}

// A row joins only the block just before it, and only when it has the same definition text and the
// next position. For example, VA 1, VA 2, VA 4 gives {VA,1,2,1}, then {VA,4,1,3}, because 4 does
// not follow 2. Definitions compare case by case, so "va" and "Va" never join "VA". Ship read rows
// collapse into one "SD0097" block of row count 1. Ship write rows "sd" and "sD" join under "sD";
// the four rows there plan as first 1, rowCount 3.
TEST(TankscanBlocks, RowsJoinOnlyTheLastBlockWithTheNextPositionAndRow)
{
    struct Case {
        const char* name;
        std::vector<BlockRow> rows;
        std::vector<PlannedBlock> blocks;
    };
    const Case cases[] = {
        {"three in a row", {{"VA", 1}, {"VA", 2}, {"VA", 3}}, {{"VA", 1, 3, 1}}},
        {"a gap in positions", {{"VA", 1}, {"VA", 2}, {"VA", 4}}, {{"VA", 1, 2, 1}, {"VA", 4, 1, 3}}},
        {"another definition between", {{"VA", 1}, {"MA", 2}, {"VA", 3}}, {{"VA", 1, 1, 1}, {"MA", 2, 1, 2}, {"VA", 3, 1, 3}}},
        {"read and write twins", {{"VA", 1}, {"va", 2}}, {{"VA", 1, 1, 1}, {"va", 2, 1, 2}}},
        {"case differs", {{"VA", 1}, {"Va", 2}}, {{"VA", 1, 1, 1}, {"Va", 2, 1, 2}}},
        {"one ship read block", {{"SD", 1}, {"SD", 2}, {"SD", 7}}, {{"SD0097", 1, 1, 1}}},
        {"ship write rows join, sd and sD alike",
         {{"sd", 1}, {"sD", 2}, {"sD", 3}, {"sD", 9}},
         {{"sD", 1, 3, 1}}},
        // A passed-over ship row between two rows keeps the second out of
        // the block: a block's rows follow each other in the file.
        {"a passed-over row between", {{"SD", 1}, {"VA", 1}, {"SD", 5}, {"VA", 2}},
         {{"SD0097", 1, 1, 1}, {"VA", 1, 1, 2}, {"VA", 2, 1, 4}}},
        {"position 0 and 99", {{"VA", 0}, {"VA", 99}}, {{"VA", 0, 1, 1}, {"VA", 99, 1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Blocks got = planBlocks(c.rows);
        expectBlocks(got, c.blocks);
        // None of these positions lies outside 0-99, so every case must leave outOfRange empty.
        EXPECT_TRUE(got.outOfRange.empty());
    }
}

TEST(TankscanBlocks, PositionsOutsideTwoDigitsAndTheHundredthRowGetNoPlace)
{
    // Positions 100 and -1 sit in rows 2 and 3, and outOfRange lists those 1-based row numbers. VA
    // 6 does not join VA 5, because rows lie between them in the input.
    const Blocks out = planBlocks({{"VA", 5}, {"VA", 100}, {"VA", -1}, {"VA", 6}});
    expectBlocks(out, {{"VA", 5, 1, 1}, {"VA", 6, 1, 4}});
    EXPECT_EQ(out.outOfRange, (std::vector<int>{2, 3}));

    // 99 rows fill a block; position 99 is the last a question can name.
    std::vector<BlockRow> rows;
    for (int p = 0; p <= 99; ++p)
        rows.push_back({"VA", p});
    // Positions 0 to 98 fill the first block with 99 rows. Position 99 then opens a second block
    // at row 100.
    expectBlocks(planBlocks(rows), {{"VA", 0, 99, 1}, {"VA", 99, 1, 100}});
}

TEST(TankscanBlocks, QuestionsHeadersAndChecksums)
{
    // A header is the first letter, the two-digit first position, the two-digit row count and the
    // second letter, so 1 and 3 give "V0103A". The trailer adds the byte sum in four upper-case
    // hex digits, then CR LF. Here 86+48+49+48+51+65 = 347 = 0x15B.
    EXPECT_EQ(withTrailer(blockHeader("VA", 1, 3)), QByteArray("V0103A015B\r\n"));
    // Each letter keeps its case, so a write header stays lower case.
    EXPECT_EQ(blockHeader("va", 2, 1), QByteArray("v0201a"));
    EXPECT_EQ(blockHeader("MB", 10, 12), QByteArray("M1012B"));
    // The bytes of "SD" sum to 83+68 = 151 = 0x97, so the ship question is just "SD" with its
    // trailer.
    EXPECT_EQ(withTrailer("SD"), ShipQuestion);
    EXPECT_EQ(ShipQuestion, QByteArray("SD0097\r\n"));
    EXPECT_TRUE(isShipDefinition("sd") && isShipDefinition("SD0097") && !isShipDefinition("SA"));
    // Only a lower-case first letter marks a write definition; a digit does not count.
    EXPECT_TRUE(isWriteDefinition("va") && !isWriteDefinition("VA") && !isWriteDefinition("1a"));
}

// A reply of a tank block: the question's header, the fields, checksum, CR LF.
QByteArray reply(const QByteArray& header, const QByteArray& body)
{
    return withTrailer(header + body);
}

TEST(TankscanReplies, ChecksInOrder)
{
    const QByteArray v3 = withTrailer("V0103A");
    const QByteArray good = reply("V0103A", "000010000200003");
    // 6 header characters, 15 field characters (three rows of five), 4 checksum digits and CR LF
    // make 27.
    ASSERT_EQ(good.size(), 27);
    // A sum with a hex letter ("043A"), sent in lower case.
    QByteArray lowerSum = reply("V0103A", "00001000020000<");
    ASSERT_EQ(receivedChecksum(lowerSum), QByteArray("043A"));
    // Offset 21 = 6 + 15 is where the checksum starts. Writing it in lower case must fail, so the
    // comparison is case-sensitive.
    lowerSum.replace(21, 4, "043a");
    QByteArray offByOne = good;
    // Offset 24 is the last checksum digit, so only the checksum disagrees while length and header
    // stay right.
    offByOne[24] = offByOne[24] + 1;
    // rows is the block's row count that the expected length is built from. checksum says whether
    // the sum is tested at all.
    struct Case {
        const char* name;
        QByteArray reply;
        QByteArray question;
        int rows;
        bool checksum;
        ReplyCheck result;
    };
    // The M layout needs 9 body characters per row and the A layout 6 per row. A ship reply must
    // carry 45 body characters whatever the row count, and its header is checked only on "SD". A
    // header error is found even with checksum testing off. Letters without a reply layout,
    // including write letters, give NoLayout.
    const Case cases[] = {
        {"good V of three", good, v3, 3, true, ReplyCheck::Ok},
        {"26 characters", good.left(25) + "\n", v3, 3, true, ReplyCheck::WrongLength},
        {"28 characters", reply("V0103A", "0000100002000034"), v3, 3, true, ReplyCheck::WrongLength},
        {"checksum off by one", offByOne, v3, 3, true, ReplyCheck::WrongChecksum},
        {"checksum not checked", offByOne, v3, 3, false, ReplyCheck::Ok},
        {"checksum in lower case", lowerSum, v3, 3, true, ReplyCheck::WrongChecksum},
        {"other header", reply("V0103B", "000010000200003"), v3, 3, true, ReplyCheck::WrongHeader},
        {"other header, no checksum test", reply("V0203A", "000010000200003"), v3, 3, false, ReplyCheck::WrongHeader},
        {"M of one", reply("M0101A", "00001234x"), withTrailer("M0101A"), 1, true, ReplyCheck::Ok},
        {"A of two", reply("A0502B", "00001000002x"), withTrailer("A0502B"), 2, true, ReplyCheck::Ok},
        {"ship block: two header characters", reply("SDxx", QByteArray(45, '0')), ShipQuestion, 1, true, ReplyCheck::Ok},
        {"ship block of any row count", reply("SD00", QByteArray(45, '0')), ShipQuestion, 7, true, ReplyCheck::Ok},
        {"ship block too short", reply("SD00", QByteArray(44, '0')), ShipQuestion, 1, true, ReplyCheck::WrongLength},
        {"ship header", reply("SA00", QByteArray(45, '0')), ShipQuestion, 1, true, ReplyCheck::WrongHeader},
        {"no layout", reply("X0101A", "00001"), withTrailer("X0101A"), 1, true, ReplyCheck::NoLayout},
        {"write letter has no reply", reply("v0101a", "00001"), withTrailer("v0101a"), 1, true, ReplyCheck::NoLayout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkReply(c.reply, c.question, c.rows, c.checksum), c.result);
    }
}

TEST(TankscanReplies, FieldsOfEachLayout)
{
    // In the A layout every 5-character field is followed by one status character, so field 1
    // starts at offset 12.
    const QByteArray a = reply("A0102A", "11111s22222t");
    EXPECT_EQ(tankField(a, *tankLayout('A'), 0), QByteArray("11111"));
    EXPECT_EQ(tankField(a, *tankLayout('A'), 1), QByteArray("22222")); // characters 13-17
    const QByteArray m = reply("M0101A", "12345678s");
    EXPECT_EQ(m.size(), 21);
    // 6 header + 8 field + 1 status + 6 trailer = 21. The single M field starts right after the
    // header.
    EXPECT_EQ(tankField(m, *tankLayout('M'), 0), QByteArray("12345678")); // characters 7-14
    // V fields are packed 5 characters apiece with no status character between them.
    const QByteArray v = reply("V0103A", "11111*****E0003");
    EXPECT_EQ(tankField(v, *tankLayout('V'), 1), QByteArray("*****"));
    EXPECT_EQ(tankField(v, *tankLayout('V'), 2), QByteArray("E0003"));

    // The ship reply: status, then DF DA DS DP TR HE, GM (not read), BM SF.
    const QByteArray ship = reply("SD00", "0000100002000030000400005000060000700008-0012");
    ASSERT_EQ(ship.size(), ShipBlockLength);
    // ShipReplyFields names eight of the nine fields. The expected values jump from "00006" to
    // "00008" because the seventh field is skipped.
    const char* want[] = {"00001", "00002", "00003", "00004", "00005", "00006", "00008", "-0012"};
    for (std::size_t i = 0; i < ShipReplyFields.size(); ++i)
        EXPECT_EQ(ship.mid(ShipReplyFields[i].offset, ShipFieldWidth), QByteArray(want[i])) << ShipReplyFields[i].code;
}

// Spaces may surround the digits and one sign may stand right before them. The decimal separator
// must be the one passed in and needs digits after it. A leading '*' means NotActivated and a
// leading upper-case 'E' means SystemError; every other text is NotNumeric.
TEST(TankscanReplies, FieldMarksAndNumbers)
{
    struct Case {
        const char* field;
        QChar separator;
        FieldKind kind;
        double value;
    };
    const Case cases[] = {
        {"00250", '.', FieldKind::Number, 250},
        {"-0012", '.', FieldKind::Number, -12},
        {"+0012", '.', FieldKind::Number, 12},
        {"  12 ", '.', FieldKind::Number, 12},
        {" -7  ", '.', FieldKind::Number, -7},
        {"012.5", '.', FieldKind::Number, 12.5},
        {"012,5", ',', FieldKind::Number, 12.5},
        {"012,5", '.', FieldKind::NotNumeric, 0},   // not this locale's separator
        {"1,234", ',', FieldKind::Number, 1.234},   // the separator is a decimal one, never grouping
        {"12.  ", '.', FieldKind::NotNumeric, 0},
        {"01/34", '.', FieldKind::NotNumeric, 0},
        {"1E+02", '.', FieldKind::NotNumeric, 0},   // no exponent
        {"&H1F0", '.', FieldKind::NotNumeric, 0},
        {"     ", '.', FieldKind::NotNumeric, 0},
        {"- 12 ", '.', FieldKind::NotNumeric, 0},
        {"--012", '.', FieldKind::NotNumeric, 0},
        {"*****", '.', FieldKind::NotActivated, 0},
        {"*0012", '.', FieldKind::NotActivated, 0},
        {"E0012", '.', FieldKind::SystemError, 0},
        {"e0012", '.', FieldKind::NotNumeric, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(fieldKind(c.field, c.separator), c.kind);
        // Only fields judged numbers are parsed, so fieldNumber is never called on marked or
        // malformed text.
        if (c.kind == FieldKind::Number) {
            EXPECT_EQ(fieldNumber(c.field, c.separator), c.value);
        }
    }
}

TEST(TankscanWrite, PadNumber)
{
    struct Case {
        const char* text;
        int width;
        char fill;
        bool right;
        const char* out;
    };
    // Rounding goes half to even, so 12.5 gives 12, 13.5 gives 14 and -12.5 gives -12. Fill goes
    // between the sign and the digits, or after the digits when right is set. Text longer than the
    // width stays whole, and empty text becomes all fill.
    const Case cases[] = {
        {"1234.4", 5, '0', false, "01234"},
        {"12.5", 5, '0', false, "00012"},   // half to even
        {"13.5", 5, '0', false, "00014"},
        {"-12.5", 5, '0', false, "-0012"},
        {"-12", 5, '0', false, "-0012"},    // "00-12" -> "-0012"
        {"-7", 5, '0', false, "-0007"},
        {"-12", 5, '0', true, "-1200"},     // a fill on the right leaves the sign in front
        {"123456", 5, '0', false, "123456"}, // never cut
        {"", 3, '0', false, "000"},
        {"5", 8, ' ', false, "       5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PadNumber(c.text, c.width, QLatin1Char(c.fill), c.right), QString::fromLatin1(c.out));
    }
    // Three billion fails with Overflow, though a longer result such as 123456 is returned whole.
    // Text that is not a number fails with TypeMismatch.
    EXPECT_EQ(errorOf([] { PadNumber("3000000000", 5, QLatin1Char('0'), false); }), runtime::err::Overflow);
    EXPECT_EQ(errorOf([] { PadNumber("abc", 5, QLatin1Char('0'), false); }), runtime::err::TypeMismatch);
}

TEST(TankscanWrite, SplitComplement)
{
    struct Case {
        double value;
        bool complement;
        double out;
        char status;
    };
    // With complement on, traced from the cases: 999,999,990 and 600,000,000 lose one billion.
    // 500,000,000 and 60,000,000 lose 100 million, and 5,000,001 loses 10 million. Each of these
    // gets status '1'. Values not above those limits, negative values and any value with
    // complement off come back unchanged with status '0'.
    const Case cases[] = {
        {999'999'990, true, -10, '1'},
        {600'000'000, true, -400'000'000, '1'},
        {500'000'000, true, 400'000'000, '1'}, // not above 500 million: the next rule
        {60'000'000, true, -40'000'000, '1'},
        {5'000'001, true, -4'999'999, '1'},
        {5'000'000, true, 5'000'000, '0'},     // all comparisons strictly greater
        {-6'000'000, true, -6'000'000, '0'},
        {999'999'990, false, 999'999'990, '0'},
        {12.5, true, 12.5, '0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Split s = splitComplement(c.value, c.complement);
        EXPECT_EQ(s.value, c.out);
        EXPECT_EQ(s.status, c.status);
        // The split flag must agree with the status character in every case.
        EXPECT_EQ(s.split, c.status == '1');
    }
}

TEST(TankscanWrite, FieldsByWidthSignAndStatus)
{
    struct Case {
        const char* name;
        WriteSource source;
        int width;
        bool isSigned;
        bool status;
        const char* field;
    };
    // The braces give writability, value, offset, gain and status character in that order. The
    // field holds (value - offset) / gain padded to the width; for example, (135 - 10) / 0.5 = 250
    // gives "00250". A signed field puts a space where a minus would go when the value is
    // positive, unless the digits fill the width. A requested status character is appended, '0' by
    // default. Unwritable sources give '*' fill, never divide, and get status '1'.
    const Case cases[] = {
        {"unsigned", {true, 1234.4}, 5, false, false, "01234"},
        {"gain 0.1", {true, 12.3, 0, 0.1}, 5, false, false, "00123"},
        {"offset and gain", {true, 135, 10, 0.5}, 5, false, false, "00250"},
        {"not written yet, offset 10", {true, 0, 10, 0.5}, 5, false, false, "-0020"},
        {"unsigned negative", {true, -7}, 5, false, false, "-0007"},
        {"signed", {true, 7}, 5, true, false, " 0007"},
        {"signed negative", {true, -7}, 5, true, false, "-0007"},
        {"signed full width", {true, 12345}, 5, true, false, "12345"},
        {"with status", {true, 12}, 5, false, true, "000120"},
        {"M width", {true, 1234}, 8, false, true, "000012340"},
        {"not writable", {false, 12}, 5, false, true, "*****1"},
        {"not writable, signed", {false}, 5, true, false, " ****"},
        {"not writable, gain 0", {false, 1, 0, 0}, 5, false, false, "*****"},
        {"ship status", {true, 3, 0, 1, '1'}, 5, true, true, " 00031"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writeField(c.source, c.width, c.isSigned, c.status), QByteArray(c.field));
    }
    // Values that no field can carry fail the block.
    EXPECT_EQ(errorOf([] { writeField({true, 1, 0, 0}, 5, false, false); }), runtime::err::DivisionByZero);
    // Unlike PadNumber, a field is never widened: 123456 in width 5, -12345 needing six signed
    // characters, 5e9 in width 8, infinity and NaN all fail with Overflow. Gain 0 on a writable
    // source fails with DivisionByZero.
    EXPECT_EQ(errorOf([] { writeField({true, 123456}, 5, false, false); }), runtime::err::Overflow);
    EXPECT_EQ(errorOf([] { writeField({true, -12345}, 5, true, false); }), runtime::err::Overflow);
    EXPECT_EQ(errorOf([] { writeField({true, 5e9}, 8, false, false); }), runtime::err::Overflow);
    EXPECT_EQ(errorOf([] { writeField({true, std::numeric_limits<double>::infinity()}, 5, false, false); }), runtime::err::Overflow);
    EXPECT_EQ(errorOf([] { writeField({true, std::numeric_limits<double>::quiet_NaN()}, 5, false, false); }), runtime::err::Overflow);
}

} // namespace
