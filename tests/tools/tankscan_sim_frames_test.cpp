// The Saab simulator's protocol as functions of text: questions and blocks,
// the checks of questions and write blocks field by field, the fields of
// V, A, M and ship replies, the faults of a reply, and written fields.
#include "tests/tools/protocol_fixture.h"
#include "tools/simkit/text.h"
#include "tools/tankscan_sim/frames.h"
#include "tools/tankscan_sim/simulation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tankscansim;
using simkit::checksumHex;

// A ship write block's data: MA, then df da ds dp tr he gm bm sf.
const std::string shipWriteBody =
    std::string("MA") + "00850" + "00905" + "00878" + "00877" + "-0012" + " 0003" + " 0120" + " 4500" + "-0002";
// A ship reply's data: two status characters, then DF DA DS DP TR HE GM BM SF.
const std::string shipReplyBody =
    std::string("00") + "00850" + "00905" + "00878" + "00877" + "-0012" + "00003" + "00120" + "04500" + "02300";

TEST(TankscanSimFrames, QuestionsAndBlocksHaveTheirLayout)
{
    // A header is the letter, the two-digit first position, the two-digit count and the second
    // letter. question adds the checksum and CR LF to it.
    EXPECT_EQ(question(header('V', 1, 3, 'A')), "V0103A015B\r\n");
    EXPECT_EQ(question("SD"), shipQuestion);
    EXPECT_EQ(block("v0202a", "0123400099"), "v0202a0123400099" + checksumHex("v0202a0123400099") + "\r\n");
    // The block is 6 header characters, 10 data characters, 4 checksum characters and CR LF: 22 in
    // all.
    EXPECT_EQ(block("v0202a", "0123400099").size(), 22u);

    struct Case {
        char letter;
        std::size_t width;
        bool status;
    };
    // The layout gives the field width and whether a trailing status character follows each field.
    // Upper- and lower-case letters share a layout. The ship letter S and unknown letters have
    // none.
    const Case cases[] = {{'V', 5, false}, {'a', 5, true}, {'M', 8, true}, {'m', 8, true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(layoutOf(c.letter)) << c.letter;
        EXPECT_EQ(layoutOf(c.letter)->width, c.width);
        EXPECT_EQ(layoutOf(c.letter)->status, c.status);
    }
    EXPECT_FALSE(layoutOf('S'));
    EXPECT_FALSE(layoutOf('x'));
    // Ship codes are found in either case, by their place in DF DA DS DP TR HE GM BM SF. An
    // unknown code gives -1.
    EXPECT_EQ(shipIndex("tr"), 4);
    EXPECT_EQ(shipIndex("GM"), 6);
    EXPECT_EQ(shipIndex("TO"), -1);
}

TEST(TankscanSimFrames, NumberFieldsAreZeroFilledWithTheMinusInFront)
{
    struct Case {
        long value;
        std::size_t width;
        const char* field;
    };
    // Fields are zero-filled, and a minus takes the first character. Values too wide become all
    // nines, so 123456 becomes 99999, and -12345 becomes -9999 because the minus leaves room for
    // only four digits.
    const Case cases[] = {
        {123, 5, "00123"},         {-12, 5, "-0012"},    {0, 5, "00000"},         {99999, 5, "99999"},
        {123456, 5, "99999"},      {-12345, 5, "-9999"}, {1234, 8, "00001234"},   {-7, 8, "-0000007"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(numberField(c.value, c.width), c.field);
    }
    EXPECT_EQ(inactiveField(5), "*****");
    EXPECT_EQ(errorField(8), "E0000000");
}

TEST(TankscanSimFrames, ReadsQuestionsAndWriteBlocksFieldByField)
{
    struct Case {
        std::string frame;
        Parsed::Kind kind;
        std::vector<std::string> fields;
    };
    // Write fields are cut by layout: 5 characters for V, 5 plus a status for A, and 8 plus a
    // status for M. A leading space may stand in for a zero. Asterisks mark a field as not
    // available.
    const Case cases[] = {
        {"V0103A015B\r\n", Parsed::Read, {}},
        {"SD0097\r\n", Parsed::ShipRead, {}},
        {block("v0202a", "0123400099"), Parsed::Write, {"01234", "00099"}},
        {block("a0102a", "000120*****1"), Parsed::Write, {"000120", "*****1"}},
        {block("v0103t", " 0007-0007 ****"), Parsed::Write, {" 0007", "-0007", " ****"}},
        {block("m0101a", "000012340"), Parsed::Write, {"000012340"}},
        {block("sD", std::string("MA") + "*****" + "*****" + "*****" + "*****" + " ****" + " ****" + " ****" + " ****"
                         + " ****"),
         Parsed::ShipWrite,
         {"*****", "*****", "*****", "*****", " ****", " ****", " ****", " ****", " ****"}},
        {block("sD", shipWriteBody), Parsed::ShipWrite,
         {"00850", "00905", "00878", "00877", "-0012", " 0003", " 0120", " 4500", "-0002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(simkit::quoted(c.frame));
        const Parsed p = parse(c.frame);
        EXPECT_EQ(p.kind, c.kind) << p.reason;
        EXPECT_EQ(p.fields, c.fields);
    }
    // A parsed question keeps its header parts: the letters, the first position and the count.
    const Parsed v = parse("V0103A015B\r\n");
    EXPECT_EQ(v.letter, 'V');
    EXPECT_EQ(v.first, 1);
    EXPECT_EQ(v.count, 3);
    EXPECT_EQ(v.second, 'A');
}

TEST(TankscanSimFrames, MalformedQuestionsAndBlocksAreNamed)
{
    struct Case {
        const char* name;
        std::string frame;
        const char* reason;
    };
    // Each frame stops at the first check it fails, and the reason names that check. A one-field v
    // write needs 6 + 5 + 4 + 2 = 17 characters, so "123456" makes 18 and an empty body makes 12.
    // A ship write needs 2 + 2 + 45 + 4 + 2 = 55.
    const Case cases[] = {
        {"lone line feed", "\n", "shorter than the ship question"},
        {"no CR", "V0103A015B\n", "no CR LF at the end"},
        {"other ship question", "SD0098\r\n", "not the ship question SD0097"},
        {"unknown letter", question("X0101A"), "unknown block letter \"X\""},
        {"position not digits", question("V0x03A"), "position or count not two digits"},
        {"no second letter", question("V01031"), "no letter at position 6"},
        {"count 00", question("V0100A"), "count 00"},
        {"question too long", "V0103A015BB\r\n", "question of 13 characters, expected 12"},
        {"checksum off by one", "V0103A015C\r\n", "checksum 015C, expected 015B"},
        {"checksum lower case", "V0103A015b\r\n", "checksum 015b, expected 015B"},
        {"over-wide write field", block("v0101a", "123456"), "write block of 18 characters, expected 17"},
        {"header only", block("v0101a", ""), "write block of 12 characters, expected 17"},
        {"unknown write letter", block("x0101a", "00001"), "unknown block letter \"x\""},
        {"field with a slash", block("v0101a", "01/34"), "field 1 \"01/34\" is no value"},
        {"left-aligned field", block("v0101a", "12   "), "field 1 \"12   \" is no value"},
        {"status not 0 or 1", block("a0101a", "000122"), "field 1 \"000122\" is no value"},
        {"ship block not sD", block("sX", "MA" + std::string(45, '0')), "ship write block not headed sD"},
        {"ship block without MA", block("sD", "XX" + std::string(45, '0')), "ship write block without MA"},
        {"ship block too short", block("sD", "MA" + std::string(40, '0')), "ship write block of 50 characters, expected 55"},
        {"ship field no value", block("sD", "MA" + std::string(40, '0') + "0 0 0"),
         "ship field SF \"0 0 0\" is no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(c.frame);
        EXPECT_EQ(p.kind, Parsed::Malformed);
        EXPECT_EQ(p.reason, c.reason);
    }
}

TEST(TankscanSimFrames, WrittenFieldsAreDecoded)
{
    // The A layout carries a status character; the V layout does not.
    const Layout v{5, false};
    const Layout a{5, true};
    struct Case {
        const char* field;
        Layout layout;
        WrittenField::Kind kind;
        long value;
        char status;
    };
    // The status must be 0 or 1 and is not part of the number, so "000120" is 12 with status '0'
    // and "-00101" is -10 with status '1'. A wrong width, a minus inside the field, a space among
    // asterisks or status 9 makes a field Bad.
    const Case cases[] = {
        {"01234", v, WrittenField::Number, 1234, 0},     {" 0007", v, WrittenField::Number, 7, 0},
        {"-0007", v, WrittenField::Number, -7, 0},       {"*****", v, WrittenField::NotAvailable, 0, 0},
        {" ****", v, WrittenField::NotAvailable, 0, 0},  {"000120", a, WrittenField::Number, 12, '0'},
        {"*****1", a, WrittenField::NotAvailable, 0, '1'}, {"-00101", a, WrittenField::Number, -10, '1'},
        {"** **", v, WrittenField::Bad, 0, 0},           {"0-007", v, WrittenField::Bad, 0, 0},
        {"000129", a, WrittenField::Bad, 0, 0},          {"0123", v, WrittenField::Bad, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const WrittenField w = readWrittenField(c.field, c.layout);
        EXPECT_EQ(w.kind, c.kind);
        EXPECT_EQ(w.value, c.value);
        EXPECT_EQ(w.status, c.kind == WrittenField::Bad ? 0 : c.status);
    }
}

// The simulated Saab system with fixed values, fed frames as from a line.
class SaabSim : public simtest::ProtocolFixture<Saab> {
protected:
    // The fixture presets VA positions 1 to 3, with 2 inactive, AA positions 1 and 2, with 2 in
    // error, MA position 1, and all nine ship fields.
    SaabSim()
        : ProtocolFixture({"value VA 1 1234", "value VA 2 -12", "value VA 3 99", "state VA 2 inactive",
                           "value AA 1 500", "state AA 2 error", "value MA 1 1234567", "value SD DF 850",
                           "value SD DA 905", "value SD DS 878", "value SD DP 877", "value SD TR -12",
                           "value SD HE 3", "value SD GM 120", "value SD BM 4500", "value SD SF 2300"})
    {
    }
};

TEST_F(SaabSim, AnswersEachLayoutWithItsFieldsAndMarks)
{
    struct Case {
        const char* question;
        const char* header;
        const char* body;
    };
    // For VA, 1234, an inactive position and 99 become 01234, ***** and 00099. For AA, 500 with
    // status 0 becomes 005000, and the error position becomes E00001. For MA, 1234567 becomes
    // 01234567 with status 0.
    const Case cases[] = {
        {"V0103A", "V0103A", "01234*****00099"},
        {"A0102A", "A0102A", "005000E00001"},
        {"M0101A", "M0101A", "012345670"},
        {"SD", "SD", shipReplyBody.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        EXPECT_EQ(exchange(question(c.question)), block(c.header, c.body));
    }
    EXPECT_EQ(block("SD", cases[3].body).size(), shipLength);
    EXPECT_EQ(sim.command("get SD TR", now), "field SD TR \"-0012\"");
    EXPECT_EQ(sim.command("get AA 2", now), "field AA 02 \"E00001\"");
    // Four questions were asked, and none were writes or malformed frames.
    EXPECT_EQ(sim.command("counts", now), "counts questions 4 writes 0 malformed 0");
}

TEST_F(SaabSim, EachReplyFaultSpoilsOnlyItsOwnPartAndOnlyItsTarget)
{
    const std::string right = block("V0103A", "01234*****00099");
    struct Case {
        const char* fault;
        std::string reply;
    };
    // header raises the second letter from A to B, extra-char adds a 0 to the data, and
    // not-numeric puts a slash as the first field's third character. All three keep a matching
    // checksum. split and late only change timing, so the bytes stay right.
    const Case cases[] = {
        {"header", block("V0103B", "01234*****00099")},
        {"extra-char", block("V0103A", "01234*****000990")},
        {"not-numeric", block("V0103A", "01/34*****00099")},
        {"checksum", simkit::checksumOffByOne(right)},
        {"silent", ""},
        {"noise", "NOISE\r\n" + right},
        {"trailing", right + "TRAILING"},
        {"split", right},
        {"late", right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(sim.command(std::string("fault ") + c.fault + " VA/1 on", now), "ok");
        EXPECT_EQ(exchange(question("V0103A")), c.reply);
        // These questions start at another VA position or ask another block, so the VA/1 faults
        // leave them untouched.
        EXPECT_EQ(exchange(question("V0301A")), block("V0301A", "00099"));
        EXPECT_EQ(exchange(question("M0101A")), block("M0101A", "012345670"));
        ASSERT_EQ(sim.command("fault clear", now), "ok");
    }

    // The ship block's header is two characters; its first field is DF.
    ASSERT_EQ(sim.command("fault header SD on", now), "ok");
    ASSERT_EQ(sim.command("fault not-numeric SD on", now), "ok");
    // The ship header moves from SD to SE. The slash lands on DF's third character, after the two
    // status characters.
    EXPECT_EQ(exchange(shipQuestion), block("SE", "0000/5" + shipReplyBody.substr(6)));
}

TEST_F(SaabSim, LowerCaseChecksumAlwaysDiffersFromTheRightOne)
{
    ASSERT_EQ(sim.command("fault checksum-case * on", now), "ok");
    // Forty positions give many different checksums. Each must differ from the right sum of the
    // reply's own body, and must be exactly that frame with its checksum lowered.
    for (int position = 10; position < 50; ++position) {
        SCOPED_TRACE(position);
        const std::string reply = exchange(question(header('V', position, 1, 'B')));
        const std::string before = reply.substr(0, reply.size() - 6);
        EXPECT_NE(reply.substr(reply.size() - 6, 4), checksumHex(before));
        EXPECT_EQ(simkit::checksumLowerCase(before + checksumHex(before) + "\r\n"), reply);
    }
}

TEST_F(SaabSim, WritesAreRecordedDecodedAndNeverAnswered)
{
    // Write blocks, ship writes included, get no reply.
    EXPECT_EQ(exchange(block("v0202a", "0123400099")), "");
    EXPECT_EQ(exchange(block("a0102a", "000120*****1")), "");
    EXPECT_EQ(exchange(block("v0502t", " 0007-0007")), "");
    EXPECT_EQ(exchange(block("sD", shipWriteBody)), "");
    struct Case {
        const char* query;
        const char* answer;
    };
    // Each position or ship field records how often it was written, its raw text and its decoded
    // value. The query names the write block in lower case. The ship code may be given in either
    // case but prints in upper case.
    const Case cases[] = {
        {"written va 2", "written va 02 count 1 \"01234\" value 1234"},
        {"written va 3", "written va 03 count 1 \"00099\" value 99"},
        {"written aa 1", "written aa 01 count 1 \"000120\" value 12 status 0"},
        {"written aa 2", "written aa 02 count 1 \"*****1\" not-available status 1"},
        {"written vt 5", "written vt 05 count 1 \" 0007\" value 7"},
        {"written vt 6", "written vt 06 count 1 \"-0007\" value -7"},
        {"written sD tr", "written sD TR count 1 \"-0012\" value -12"},
        {"written sd SF", "written sD SF count 1 \"-0002\" value -2"},
        {"written va 4", "written va 04 none"},
        {"written VA 2", nullptr},
        {"written sD TO", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const std::string answer = sim.command(c.query, now);
        if (c.answer)
            EXPECT_EQ(answer, c.answer);
        else
            EXPECT_EQ(answer.rfind("error expected: written", 0), 0u) << answer;
    }
    // A malformed write is not answered either. It is counted and kept with its reason and the
    // frame quoted, with CR LF escaped.
    EXPECT_EQ(exchange(block("v0101a", "123456")), "");
    EXPECT_EQ(sim.command("counts", now), "counts questions 0 writes 4 malformed 1");
    EXPECT_EQ(sim.command("malformed", now),
              "malformed 1 write block of 18 characters, expected 17: \"v0101a123456" + checksumHex("v0101a123456")
                  + "\\r\\n\"");
}

TEST_F(SaabSim, UnconfiguredPositionsMoveAndWrongControlLinesAreRefused)
{
    // Positions with no preset value change over time, so two reads 10 s apart differ.
    EXPECT_NE(sim.command("get VB 7", now), sim.command("get VB 7", now + std::chrono::seconds(10)));
    EXPECT_NE(sim.command("get MT 8", now), sim.command("get MT 8", now + std::chrono::seconds(10)));
    struct Case {
        const char* line;
        const char* answer;
    };
    // Refusals cover a position outside 0 to 99, a lower-case read block, an unknown ship code, a
    // start that is not a number, an unknown state and an unknown command.
    const Case cases[] = {
        {"value VA 100 5", "error expected: value <read block VA, MT, ...|SD> <position 0-99|ship code> ...: value VA 100 5"},
        {"value va 1 5", "error expected: value <read block VA, MT, ...|SD> <position 0-99|ship code> ...: value va 1 5"},
        {"value SD TO 5", "error expected: value <read block VA, MT, ...|SD> <position 0-99|ship code> ...: value SD TO 5"},
        {"value VA 1 x", "error start must be a number: x"},
        {"state VA 1 broken", "error expected ok, inactive or error: broken"},
        {"jump", "error jump"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(sim.command(c.line, now), c.answer);
    }
}

} // namespace
