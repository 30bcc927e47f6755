// The DC2000 simulator's protocol as functions of text: frames, the checks
// of every fixed position of what the server sends, value fields, request
// 28's record, the faults of a reply, and the fields of write frames.
#include "tests/tools/protocol_fixture.h"
#include "tools/dcpoll_sim/frames.h"
#include "tools/dcpoll_sim/simulation.h"
#include "tools/simkit/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace dcpollsim;
using simkit::checksumHex;

// A frame with a checksum that fits whatever the test put before it.
std::string framed(const std::string& body)
{
    // The checksum covers everything before it, including the "$" and the blank before the
    // checksum. Tests build frames with it so that a frame is wrong only where the test changed
    // it.
    return body + checksumHex(body) + "\r\n";
}

TEST(DcpollSimFrames, QuestionsAndRepliesHaveTheirFixedLayout)
{
    // Layout: "$", request, blank, length, first tank, last tank, blank, four-digit checksum, CR
    // LF. In every frame shown the length field is the total size less 7, for example 20
    // characters giving 013.
    EXPECT_EQ(question("22", 1, 5), "$22 013001005 0282\r\n");
    EXPECT_EQ(question("28", 1, 1).size(), questionLength);

    // An empty length in the Frame is filled in from the size (36 − 7 = 029), and assemble adds
    // the blank after the data.
    const std::string reply = assemble(Frame{"22", ' ', {}, "001", "002", "  12.345 -0.250U"});
    EXPECT_EQ(reply, framed("$22 029001002  12.345 -0.250U "));
    EXPECT_EQ(reply.size(), 36u); // 8 * 2 + 20

    // Tank numbers are zero-padded to three digits.
    EXPECT_EQ(tankText(7), "007");
    EXPECT_EQ(tankText(999), "999");
}

TEST(DcpollSimFrames, ReadsQuestionsAndWriteFrames)
{
    // A frame with no data after the tanks is read as a question.
    const Parsed read = parse("$22 013001005 0282\r\n");
    ASSERT_EQ(read.kind, Parsed::Read) << read.reason;
    EXPECT_EQ(read.request, "22");
    EXPECT_EQ(read.first, 1);
    EXPECT_EQ(read.last, 5);

    // A frame with data is a write; its data is split into 8-character fields, one for each of
    // tanks 3 and 4.
    const Parsed write = parse(framed("$25 029003004  1234.6 12.500U "));
    ASSERT_EQ(write.kind, Parsed::Write) << write.reason;
    EXPECT_EQ(write.request, "25");
    EXPECT_EQ(write.first, 3);
    EXPECT_EQ(write.fields, (std::vector<std::string>{"  1234.6", " 12.500U"}));

    // Request 28 asks and writes tanks 001 to 001 whatever its row count.
    const Parsed record = parse(framed("$28 029001001   0.500  -0.300 "));
    ASSERT_EQ(record.kind, Parsed::Write) << record.reason;
    EXPECT_EQ(record.fields.size(), 2u);
}

// Each case spoils one position of the good question, and its reason must match word for word.
// Cases built with framed get a checksum that fits, so only the intended fault is present. For the
// over-wide field, 13 + 9 + 1 + 4 + 2 = 29 characters against a stated 021 (28), so the length
// check reports it before any field check.
TEST(DcpollSimFrames, EveryFixedPositionOfAFrameIsChecked)
{
    struct Case {
        const char* name;
        std::string frame;
        const char* reason;
    };
    const std::string good = "$22 013001005 ";
    const Case cases[] = {
        {"lone line feed", "\n", "shorter than a question"},
        {"no CR", "$22 013001005 0282\n\n", "no CR LF at the end"},
        {"no $", framed("#22 013001005 "), "no \"$\" at position 1"},
        {"request not digits", framed("$2X 013001005 "), "request number not two digits"},
        {"error byte in a question", framed("$22E013001005 "), "no blank at position 4"},
        {"length not digits", framed("$22 0X3001005 "), "length field not three digits"},
        {"length wrong", framed("$22 014001005 "), "length field 014 but 20 characters"},
        {"tank not digits", framed("$22 013001 05 "), "tank numbers not three digits"},
        {"no blank before the checksum", framed("$22 013001005x"), "no blank before the checksum"},
        {"checksum off by one", "$22 013001005 0283\r\n", "checksum 0283, expected 0282"},
        {"checksum lower case", "$22 013001005 028a\r\n", "checksum 028a, expected 0282"},
        {"request 28 for other tanks", framed("$28 013001002 "), "request 28 not for tanks 001 to 001"},
        {"last before first", framed("$22 013005001 "), "last tank before the first"},
        {"too many tanks for a reply", framed("$22 013001124 "), "more tanks than a reply can hold"},
        {"part of a field", framed("$22 022001001" "1234.5678" " "), "data part of 9 characters, not whole fields"},
        {"fields for other tanks", framed("$22 021001002" "  1234.6" " "), "1 fields for tanks 001 to 002"},
        {"left-aligned field", framed("$25 021001001" "1234.6  " " "), "field 1 \"1234.6  \" is no value"},
        {"OFFSCAN with the blank behind", framed("$25 021001001" "OFFSCAN " " "), "field 1 \"OFFSCAN \" is no value"},
        {"over-wide field", framed("$25 021001001" "1234567.8" " "), "length field 021 but 29 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(c.frame);
        EXPECT_EQ(p.kind, Parsed::Malformed);
        EXPECT_EQ(p.reason, c.reason);
    }
    // The unspoiled body is read as a question, so each case above fails only because of its own
    // change.
    EXPECT_EQ(parse(framed(good)).kind, Parsed::Read);
}

TEST(DcpollSimFrames, ValueFieldsAreRightAlignedAndNeverCut)
{
    struct Case {
        double value;
        int decimals;
        std::size_t width;
        const char* field;
    };
    const Case cases[] = {
        {12.345, 3, 8, "  12.345"},   {-0.25, 3, 7, " -0.250"},    {1234.56, 1, 8, "  1234.6"},
        {0.0004, 3, 8, "   0.000"},   {1234567.8, 1, 8, "1234568"}, // fewer decimals to fit
        {123456789, 0, 8, "99999999"}, {-1e9, 2, 8, "-9999999"},   {150, 1, 7, "  150.0"},
    };
    // numberField right-aligns the value in the width. When a value is too wide it gives up
    // decimals: 1234567.8 at one decimal is 9 characters, so it becomes "1234568". When even the
    // whole number does not fit it clamps to nines, so 123456789 becomes "99999999" and -1e9
    // becomes "-9999999". 0.0004 rounds to "0.000".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string f = numberField(c.value, c.decimals, c.width);
        EXPECT_EQ(f, std::string(c.width - std::string(c.field).size(), ' ') + c.field);
        EXPECT_EQ(f.size(), c.width);
    }
    // Status words are right-aligned to 8 characters in the same way.
    EXPECT_EQ(statusField("FIXED"), "   FIXED");
    EXPECT_EQ(statusField("MEASURED"), "MEASURED");
}

TEST(DcpollSimFrames, WrittenFieldsAreDecoded)
{
    struct Case {
        const char* field;
        WrittenField::Kind kind;
        double value;
        char unit;
    };
    const Case cases[] = {
        {"  1234.6", WrittenField::Number, 1234.6, 0},
        {"  1234,6", WrittenField::Number, 1234.6, 0}, // a comma locale
        {" 12.500U", WrittenField::Number, 12.5, 'U'},
        {" -0.250L", WrittenField::Number, -0.25, 'L'},
        {"     150", WrittenField::Number, 150, 0},
        {" OFFSCAN", WrittenField::Offscan, 0, 0},
        {"OFFSCAN ", WrittenField::Bad, 0, 0},
        {"1234.6  ", WrittenField::Bad, 0, 0},
        {"        ", WrittenField::Bad, 0, 0},
        {"   12.  ", WrittenField::Bad, 0, 0},
        {"  1-2.50", WrittenField::Bad, 0, 0},
        {" 12.500X", WrittenField::Bad, 0, 0},
        {"  12.5", WrittenField::Bad, 0, 0}, // not 8 characters
    };
    // A written field must be exactly 8 characters holding a right-aligned number, with an
    // optional trailing U or L. A comma is read as the decimal point, and " OFFSCAN" means
    // offscan. Left alignment, all blanks, no digits after the point, a sign inside the number or
    // any other letter make the field Bad. Bad and Offscan fields carry value 0 and no unit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const WrittenField w = readWrittenField(c.field);
        EXPECT_EQ(w.kind, c.kind);
        EXPECT_DOUBLE_EQ(w.value, c.value);
        EXPECT_EQ(w.unit, c.unit);
    }
}

// The simulated DC2000 with fixed values, fed frames as from a line.
class Dc2000Sim : public simtest::ProtocolFixture<Dc2000> {
protected:
    // The fixture expects "ok" for each line. Tank 2 of request 22 is configured with a value and
    // also offscan.
    Dc2000Sim()
        : ProtocolFixture({"value 22 1 12.345", "value 22 2 -0.25", "value 22 3 1234.6", "value 23 1 7.500",
                           "value 23 2 -3.250", "offscan 22 2 on"})
    {
    }
};

TEST_F(Dc2000Sim, AnswersReadQuestionsWithEightOrSevenCharacterFields)
{
    struct Case {
        const char* request;
        int first;
        int last;
        const char* data;
    };
    const Case cases[] = {
        {"22", 1, 3, "  12.345 OFFSCAN  1234.6"},
        {"23", 1, 2, "M  7.500M -3.250"}, // a letter and 7 characters
    };
    // Request 22 sends plain 8-character fields, with " OFFSCAN" for tank 2. Request 23 sends a
    // letter and 7 characters, so 7.5 becomes "M  7.500".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string reply = exchange(question(c.request, c.first, c.last));
        EXPECT_EQ(reply, assemble(Frame{c.request, ' ', {}, tankText(c.first), tankText(c.last), c.data}));
    }

    // "width 22 7 A" switches request 22 to the letter A plus 7 characters, and "width 23 8"
    // switches request 23 to plain 8-character fields. The offscan field stays " OFFSCAN" under
    // the new width.
    ASSERT_EQ(sim.command("width 22 7 A", now), "ok");
    ASSERT_EQ(sim.command("width 23 8", now), "ok");
    EXPECT_EQ(sim.command("get 22 1", now), "field 22 001 \"A 12.345\"");
    EXPECT_EQ(sim.command("get 23 2", now), "field 23 002 \"  -3.250\"");
    EXPECT_EQ(sim.command("get 22 2", now), "field 22 002 \" OFFSCAN\"");
    // Only frames fed through exchange are counted, so the get commands leave the count at the two
    // questions.
    EXPECT_EQ(sim.command("counts", now), "counts questions 2 writes 0 malformed 0");
}

TEST_F(Dc2000Sim, Request28AnswersItsRecordOfTrimAndList)
{
    for (const char* line : {"record fixed-trim 0.30", "record fixed-list -0.20", "record measured-trim 0.512",
                             "record measured-list -1.25", "record trim FIXED", "record list MEASURED"})
        ASSERT_EQ(sim.command(line, now), "ok") << line;
    const std::string reply = exchange(question("28", 1, 1));
    // Seven 8-character fields plus the 20 fixed characters make 76 characters, and 76 − 7 = 069
    // in the length field.
    ASSERT_EQ(reply.size(), 7 * fieldWidth + 20);
    EXPECT_EQ(reply.substr(4, 3), "069");
    // Data part: lead, trim word, list word, fixed trim, fixed list, measured trim, measured list.
    EXPECT_EQ(reply.substr(13, 56), std::string(8, ' ') + "   FIXEDMEASURED    0.30   -0.20   0.512   -1.25");
    // Rebuilding the frame from its own data part checks the head, the length and the checksum of
    // the whole reply.
    EXPECT_EQ(reply, assemble(Frame{"28", ' ', {}, "001", "001", reply.substr(13, 56)}));

    // Offscan on 28/1 replaces only the leading field with " OFFSCAN".
    ASSERT_EQ(sim.command("offscan 28 1 on", now), "ok");
    EXPECT_EQ(exchange(question("28", 1, 1)).substr(13, 8), " OFFSCAN");
    EXPECT_EQ(sim.command("record trim TOOLONGWORD", now), "error status word longer than 8 characters: TOOLONGWORD");
}

TEST_F(Dc2000Sim, EachReplyFaultSpoilsOnlyItsOwnPartAndOnlyItsTarget)
{
    const std::string right = assemble(Frame{"22", ' ', {}, "001", "003", "  12.345 OFFSCAN  1234.6"});
    struct Case {
        const char* fault;
        std::string reply;
    };
    const Case cases[] = {
        {"error-byte", assemble(Frame{"22", 'E', {}, "001", "003", "  12.345 OFFSCAN  1234.6"})},
        {"error-reply", assemble(Frame{"22", 'E', {}, "001", "003", ""})},
        {"request", assemble(Frame{"23", ' ', {}, "001", "003", "  12.345 OFFSCAN  1234.6"})},
        {"range", assemble(Frame{"22", ' ', {}, "002", "004", "  12.345 OFFSCAN  1234.6"})},
        {"length", assemble(Frame{"22", ' ', "038", "001", "003", "  12.345 OFFSCAN  1234.6"})},
        {"length-digits", assemble(Frame{"22", ' ', "X37", "001", "003", "  12.345 OFFSCAN  1234.6"})},
        {"few-fields", assemble(Frame{"22", ' ', {}, "001", "003", "  12.345 OFFSCAN"})},
        {"not-numeric", assemble(Frame{"22", ' ', {}, "001", "003", "  12/3.4 OFFSCAN  1234.6"})},
        {"checksum", simkit::checksumOffByOne(right)},
        {"silent", ""},
        {"lone-lf", "\n"},
        {"no-lf", right.substr(0, right.size() - 1)},
        {"trailing", right + "TRAILING"},
        {"split", right},
        {"late", right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Every fault targets 22/1, and the spoiled reply must differ from the right one only in
        // the named part. For "length", 24 data characters give 44 − 7 = 037, so the fault sends
        // 038. "split" and "late" change only when the text goes out, which exchange cannot see,
        // so their text is the right reply.
        ASSERT_EQ(sim.command(std::string("fault ") + c.fault + " 22/1 on", now), "ok");
        EXPECT_EQ(exchange(question("22", 1, 3)), c.reply);
        // Another request, and the same request for other tanks, stay right.
        EXPECT_EQ(exchange(question("23", 1, 1)), assemble(Frame{"23", ' ', {}, "001", "001", "M  7.500"}));
        // A question of request 22 for tank 3 alone is not hit by the fault.
        EXPECT_EQ(exchange(question("22", 3, 3)), assemble(Frame{"22", ' ', {}, "003", "003", "  1234.6"}));
        // Clearing after each case means every case sees only its own fault.
        ASSERT_EQ(sim.command("fault clear", now), "ok");
    }
}

TEST_F(Dc2000Sim, LowerCaseChecksumAlwaysDiffersFromTheRightOne)
{
    // Values whose reply checksums have no letter at first.
    ASSERT_EQ(sim.command("fault checksum-case * on", now), "ok");
    for (int tank = 1; tank <= 40; ++tank) {
        SCOPED_TRACE(tank);
        const std::string reply = exchange(question("24", tank, tank));
        // The last six characters are the four checksum characters and CR LF, so everything before
        // them is the body the checksum covers.
        const std::string sum = reply.substr(reply.size() - 6, 4);
        EXPECT_NE(sum, checksumHex(reply.substr(0, reply.size() - 6)));
        // The sent reply must be exactly what checksumLowerCase makes of the right reply.
        EXPECT_EQ(simkit::checksumLowerCase(reply.substr(0, reply.size() - 6) + checksumHex(reply.substr(0, reply.size() - 6)) + "\r\n"),
                  reply);
    }
}

TEST_F(Dc2000Sim, WritesAreRecordedNeverAnsweredAndMalformedFramesCounted)
{
    // One write frame with two fields records tanks 3 and 4 separately; the comma text is kept as
    // sent and decoded as 1234.6.
    EXPECT_EQ(exchange(framed("$25 029003004" "  1234,6" " OFFSCAN" " ")), "");
    EXPECT_EQ(exchange(framed("$26 021005005" " 12.500U" " ")), "");
    EXPECT_EQ(exchange(framed("$26 021005005" " -0.250L" " ")), "");
    EXPECT_EQ(sim.command("written 25 3", now), "written 25 003 count 1 \"  1234,6\" value 1234.6");
    EXPECT_EQ(sim.command("written 25 4", now), "written 25 004 count 1 \" OFFSCAN\" offscan");
    // Tank 5 was written twice, so the count is 2 and the last field is the one shown. Tank 6 was
    // never written, so it reports none.
    EXPECT_EQ(sim.command("written 26 5", now), "written 26 005 count 2 \" -0.250L\" value -0.25 unit L");
    EXPECT_EQ(sim.command("written 26 6", now), "written 26 006 none");

    // Nothing of a malformed frame is taken, and a question after it is answered.
    EXPECT_EQ(exchange(framed("$25 021003003" "1234567.8" " ")), "");
    EXPECT_EQ(exchange("garbage\r\n"), "");
    EXPECT_EQ(sim.command("written 25 3", now), "written 25 003 count 1 \"  1234,6\" value 1234.6");
    EXPECT_NE(exchange(question("22", 1, 1)), "");
    // The malformed write is not counted as a write, so writes stays at the three good frames. The
    // malformed report gives the count and the last reason, with CR LF escaped in the frame text.
    EXPECT_EQ(sim.command("counts", now), "counts questions 1 writes 3 malformed 2");
    EXPECT_EQ(sim.command("malformed", now), "malformed 2 shorter than a question: \"garbage\\r\\n\"");

    // clear resets the counts, the malformed report and the written records together.
    EXPECT_EQ(sim.command("clear", now), "ok");
    EXPECT_EQ(sim.command("counts", now), "counts questions 0 writes 0 malformed 0");
    EXPECT_EQ(sim.command("malformed", now), "malformed 0 none");
    EXPECT_EQ(sim.command("written 25 3", now), "written 25 003 none");
}

TEST_F(Dc2000Sim, UnconfiguredTanksMoveAndWrongControlLinesAreRefused)
{
    const std::string before = sim.command("get 30 7", now);
    // An unconfigured tank changes its value as time passes, so ten seconds later its field
    // differs.
    const std::string later = sim.command("get 30 7", now + std::chrono::seconds(10));
    EXPECT_NE(before, later);
    // The first 14 characters are the fixed head, up to and including the opening quote.
    EXPECT_EQ(before.substr(0, 14), "field 30 007 \"");

    struct Case {
        const char* line;
        const char* answer;
    };
    const Case cases[] = {
        {"value 2 1 5", "error request number must be two digits: value 2 1 5"},
        {"value 22 1000 5", "error tank number must be 0 to 999: value 22 1000 5"},
        {"value 22 1 five", "error start must be a number: five"},
        {"value 22 1 5 1 9 2", "error min and max must be numbers, min not above max"},
        {"offscan 22 1 maybe", "error offscan 22 1 maybe"},
        {"width 22 6", "error width 22 6"},
        {"width 22 7 AB", "error expected one letter: AB"},
        {"record depth 5", "error record depth 5"},
        {"fault frobnicate * on", nullptr},
        {"jump", "error jump"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string answer = sim.command(c.line, now);
        if (c.answer)
            EXPECT_EQ(answer, c.answer);
        else
            EXPECT_EQ(answer.rfind("error unknown fault frobnicate", 0), 0u) << answer;
    }
}

} // namespace
