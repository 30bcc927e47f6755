// The slave's question check, served rows, registers and reply frame, as
// tables with no window and no port.

#include "platform/runtime/error.h"
#include "servers/busreply/replyframes.h"
#include "servers/template/modbus_frames.h"

#include <gtest/gtest.h>

namespace servers::busreply {
namespace {

// Spaces are removed before decoding, so tests can group bytes for reading, e.g. "01 03" gives the
// two bytes 0x01 0x03.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Returns the number of the runtime::Error that f raises, or 0 when f returns normally; other
// exception types are not caught here.
int32_t errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const runtime::Error& e) {
        return e.number();
    }
    return 0;
}

TEST(BusreplyQuestion, WorkedReplyOfUllageAndDensity)
{
    // "un" at register 100 and "de" at 101, gain 0.5: 117.25 and 51.25.
    const QuestionCheck c = checkQuestion(hex("01 03 00 64 00 02 85 D4"), false, false, 1);
    ASSERT_EQ(c.refusal, Refusal::None);
    EXPECT_EQ(c.label, "Received question is OK");
    const std::vector<RowAddress> rows{{3, 100}, {3, 101}};
    // A row is served when its function matches the question and its register lies in start to
    // start+count-1, here 100 to 101.
    ASSERT_EQ(servedRows(rows, c.question), (std::vector<int>{0, 1}));
    // The logged value is (value - offset) / gain: 117.25 / 0.5 = 234.5. The word rounds half to
    // even, giving 234 = 0x00EA; 51.25 / 0.5 = 102.5 gives 102 = 0x0066.
    const RegisterValue un = registerValue({Reply::Measured, true, 117.25, 0, 0.5, {}});
    const RegisterValue de = registerValue({Reply::Measured, true, 51.25, 0, 0.5, {}});
    EXPECT_DOUBLE_EQ(un.logged, 234.5);
    // The byte count 04 is two registers of two bytes each, and 5B ED is the CRC of everything
    // before it.
    EXPECT_EQ(replyFrame(c.question, {{100, un.word}, {101, de.word}}), hex("01 03 04 00 EA 00 66 5B ED"));
}

TEST(BusreplyQuestion, RefusedShapesGetNoReply)
{
    struct Case {
        const char* name;
        QByteArray received;
        bool timedOut;
        bool noChecksumCheck;
        Refusal refusal;
        QString label;
    };
    // The swapped copy keeps the right CRC bytes in the wrong order, so only the checksum test can
    // refuse it.
    const QByteArray good = modbus::readQuestion(1, 3, 100, 2);
    QByteArray swapped = good;
    std::swap(swapped[6], swapped[7]);
    const QString fn = QStringLiteral("Function code and/or Address not OK in question: Function code: ");
    // The labels show the order of the checks: time-out first, then the checksum, then the
    // eight-byte length, then the slave address, then the function (3 or 4 only) and the count (1
    // to 125).
    const Case cases[] = {
        {"time-out drops what came", good, true, false, Refusal::NoQuestion, "No question received"},
        {"swapped CRC", swapped, false, false, Refusal::Checksum, "Checksum is WRONG"},
        {"two bytes: the checksum of nothing", hex("0000"), false, false, Refusal::Checksum, "Checksum is WRONG"},
        {"two questions back to back", good + good, false, false, Refusal::Checksum, "Checksum is WRONG"},
        {"nine bytes with a good CRC", modbus::withCrc(hex("01 03 00 64 00 02 00")), false, false, Refusal::Shape,
         "Question of 9 bytes not answered"},
        {"short, checksum off", hex("01 03 00 64"), false, true, Refusal::Shape, "Question of 4 bytes not answered"},
        {"broadcast", modbus::readQuestion(0, 3, 100, 2), false, false, Refusal::Address,
         "Wrong MODBUS Slave Address in question: 0"},
        {"foreign slave", modbus::readQuestion(7, 3, 100, 2), false, false, Refusal::Address,
         "Wrong MODBUS Slave Address in question: 7"},
        {"write function 6", modbus::readQuestion(1, 6, 100, 2), false, false, Refusal::Shape,
         fn + "6, StartAddress: 100, NumberOfPoints: 2"},
        {"count 0", modbus::readQuestion(1, 3, 100, 0), false, false, Refusal::Shape,
         fn + "3, StartAddress: 100, NumberOfPoints: 0"},
        {"count 126", modbus::readQuestion(1, 3, 100, 126), false, false, Refusal::Shape,
         fn + "3, StartAddress: 100, NumberOfPoints: 126"},
        {"count 65535", modbus::readQuestion(1, 4, 0, 65535), false, false, Refusal::Shape,
         fn + "4, StartAddress: 0, NumberOfPoints: 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QuestionCheck r = checkQuestion(c.received, c.timedOut, c.noChecksumCheck, 1);
        EXPECT_EQ(r.refusal, c.refusal);
        EXPECT_EQ(r.label, c.label);
    }
    // Fewer than two bytes hold no checksum to cut out.
    for (const char* few : {"01", ""})
        EXPECT_EQ(errorOf([&] { checkQuestion(hex(few), false, false, 1); }), runtime::err::InvalidCall) << few;
    // With the checksum check off, the same single byte is refused for its shape.
    EXPECT_EQ(checkQuestion(hex("01"), false, true, 1).refusal, Refusal::Shape);
}

TEST(BusreplyQuestion, AcceptedShapes)
{
    QByteArray wrongCrc = modbus::readQuestion(1, 4, 10, 125);
    // XOR with 0x55 breaks the CRC; the frame is accepted only because its case turns the checksum
    // check off.
    wrongCrc[7] = char(wrongCrc[7] ^ 0x55);
    struct Case {
        QByteArray received;
        bool noChecksumCheck;
        Question q;
    } const cases[] = {
        {modbus::readQuestion(1, 3, 0, 1), false, {1, 3, 0, 1}},
        {modbus::readQuestion(1, 4, 65535, 125), false, {1, 4, 65535, 125}},
        {wrongCrc, true, {1, 4, 10, 125}},
    };
    for (const Case& c : cases) {
        const QuestionCheck r = checkQuestion(c.received, false, c.noChecksumCheck, 1);
        ASSERT_EQ(r.refusal, Refusal::None);
        EXPECT_EQ(r.question.function, c.q.function);
        EXPECT_EQ(r.question.start, c.q.start);
        EXPECT_EQ(r.question.count, c.q.count);
    }
}

TEST(BusreplyQuestion, EveryMatchingRowIsServedAlsoAfterAGap)
{
    // Registers 10 and 11, a row of another function, then register 12.
    const std::vector<RowAddress> rows{{3, 10}, {3, 11}, {4, 11}, {3, 12}, {3, 13}, {3, 9}};
    // Query 10 to 12 takes rows 0, 1 and 3: row 2 uses function 4 and row 4 is at register 13.
    EXPECT_EQ(servedRows(rows, {1, 3, 10, 3}), (std::vector<int>{0, 1, 3}));
    // Query 5 to 14 lists rows in row order, not register order, so row 5 at register 9 comes
    // last.
    EXPECT_EQ(servedRows(rows, {1, 3, 5, 10}), (std::vector<int>{0, 1, 3, 4, 5}));
    EXPECT_EQ(servedRows(rows, {1, 4, 11, 1}), (std::vector<int>{2}));
    EXPECT_TRUE(servedRows(rows, {1, 3, 20, 5}).empty());
    // With no served row, the label matches the function or address refusal.
    EXPECT_EQ(noRowServes({1, 3, 20, 5}).label,
              "Function code and/or Address not OK in question: Function code: 3, StartAddress: 20, NumberOfPoints: 5");
}

TEST(BusreplyRegister, ValuesGatesAndLimits)
{
    struct Case {
        const char* name;
        RegisterSource source;
        uint16_t word;
        double logged;
    } const cases[] = {
        {"-1 as FF FF", {Reply::Measured, true, -1, 0, 1, {}}, 0xFFFF, -1},
        {"40000 sent as 9C 40", {Reply::Plain, true, 40000, 0, 1, {}}, 0x9C40, 40000},
        {"65535 still fits", {Reply::Ship, true, 65535, 0, 1, {}}, 0xFFFF, 65535},
        {"-32768 still fits", {Reply::Ship, true, -32768, 0, 1, {}}, 0x8000, -32768},
        {"offset and gain", {Reply::Ship, true, 12.5, 2.5, 0.1, {}}, 100, 100},
        {"half to even down", {Reply::Measured, true, 2.5, 0, 1, {}}, 2, 2.5},
        {"half to even up", {Reply::Measured, true, 3.5, 0, 1, {}}, 4, 3.5},
        {"closed gate serves 0", {Reply::Measured, false, 117.25, 0, 0.5, {}}, 0, 0},
        {"closed gate with gain 0 serves 0", {Reply::Ship, false, 3, 0, 0, {}}, 0, 0},
        {"unknown code serves 0", {Reply::None, true, 3, 0, 0, {}}, 0, 0},
        {"f5 negative flag", {Reply::Flag, true, -3, 0, 1, {}}, 1, 1},
        {"f5 rounds to 0", {Reply::Flag, true, 0.4, 0, 1, {}}, 0, 0},
        {"f5 scaled to non-zero", {Reply::Flag, true, 0.4, 0, 0.1, {}}, 1, 1},
        {"text slot number", {Reply::Text, true, 0, 0, 1, QStringLiteral("42")}, 42, 42},
        // Strength values: sign kept for sf and bmperc, absolute for bm and sfperc.
        {"sf -1234.4", {Reply::StrengthSigned, true, -1234.4, 0, 1, {}}, 0xFB2E, -1234},
        {"bm -56789.6 gain 10", {Reply::StrengthAbsolute, true, -56789.6, 0, 10, {}}, 0x162F, -5679},
        {"sfperc -85.4", {Reply::StrengthAbsolute, true, -85.4, 0, 1, {}}, 0x0055, -85},
        {"bmperc -85.4", {Reply::StrengthSigned, true, -85.4, 0, 1, {}}, 0xFFAB, -85},
        {"strength without HasSF", {Reply::StrengthSigned, false, -1234.4, 0, 1, {}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RegisterValue r = registerValue(c.source);
        EXPECT_EQ(r.word, c.word);
        EXPECT_DOUBLE_EQ(r.logged, c.logged);
    }
}

TEST(BusreplyRegister, ValuesThatCannotBeSentRaise)
{
    struct Case {
        const char* name;
        RegisterSource source;
        int32_t error;
    } const cases[] = {
        {"open gate, gain 0", {Reply::Ship, true, 3, 0, 0, {}}, runtime::err::DivisionByZero},
        {"open gate, gain 0, value equals offset", {Reply::Measured, true, 2, 2, 0, {}}, runtime::err::DivisionByZero},
        {"65536 would wrap", {Reply::Measured, true, 65535.6, 0, 1, {}}, runtime::err::Overflow},
        {"70000 would wrap", {Reply::Plain, true, 70000, 0, 1, {}}, runtime::err::Overflow},
        {"-32769 would wrap", {Reply::Ship, true, -32769, 0, 1, {}}, runtime::err::Overflow},
        {"bm beyond 65535 made absolute", {Reply::StrengthAbsolute, true, -70000, 0, 1, {}}, runtime::err::Overflow},
        {"text not a number", {Reply::Text, true, 0, 0, 1, QStringLiteral("AB")}, runtime::err::TypeMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { registerValue(c.source); }), c.error);
    }
}

TEST(BusreplyReply, UnservedRegistersAreZeroAndTheLaterRowWins)
{
    const Question q{1, 3, 100, 4};
    // Registers with no source, 101 and 103 here, are sent as zero words. The byte count 08 covers
    // all four registers.
    EXPECT_EQ(replyFrame(q, {{100, 0x1234}, {102, 0xABCD}}),
              modbus::withCrc(hex("01 03 08 12 34 00 00 AB CD 00 00")));
    // When two sources name register 7, the later one in the list wins, so 2 is sent.
    EXPECT_EQ(replyFrame({1, 4, 7, 1}, {{7, 1}, {7, 2}}), modbus::withCrc(hex("01 04 02 00 02")));
}

TEST(BusreplyStrengthRows, CodesAndFrameNumbers)
{
    // The strength codes are matched exactly and only in lower case, as the rejected "SF", "Sf"
    // and "sfper" show.
    for (const char* code : {"rop", "sf", "bm", "sfperc", "bmperc", "sflimpos", "sflimneg", "bmlimhog", "bmlimsag"})
        EXPECT_TRUE(isStrengthCode(QString::fromLatin1(code))) << code;
    for (const char* code : {"SF", "BM", "Sf", "sfper", "", "f5"})
        EXPECT_FALSE(isStrengthCode(QString::fromLatin1(code))) << code;
    // frameNumber returns what follows an "FR" prefix. It returns empty when nothing follows, or
    // when the prefix is absent.
    EXPECT_EQ(frameNumber("FR120"), "120");
    EXPECT_EQ(frameNumber("FR"), "");
    EXPECT_EQ(frameNumber("X"), "");
}

} // namespace
} // namespace servers::busreply
