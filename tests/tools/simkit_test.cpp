// What the simulators share: the character-sum checksum and its faults, the
// fault table, the delivery of replies with their faults, frames cut at line
// feeds, and output paced at a baud rate.
#include "tools/simkit/faults.h"
#include "tools/simkit/line.h"
#include "tools/simkit/text.h"
#include "tools/simkit/textprotocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace simkit;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// The checksum sums byte values as unsigned numbers and keeps the low 16 bits as four upper-case
// hex digits. For example, "abc" is 97+98+99 = 294 = 0x126, giving "0126". An empty text gives
// "0000".
TEST(SimkitChecksum, SumsCharacterCodesAsFourUpperCaseDigits)
{
    struct Case {
        std::string text;
        const char* sum;
    };
    const Case cases[] = {
        {"abc", "0126"},
        {"$22 013001005 ", "0282"}, // a DC2000 question
        {"V0103A", "015B"},         // a Saab question
        {"SD", "0097"},
        {"", "0000"},
        {std::string(300, '\xFF'), "2AD4"}, // 76500 = 12AD4: the low 16 bits
    };
    for (const Case& c : cases) {
        // Only the first 20 characters are traced, so the 300-byte case stays readable.
        SCOPED_TRACE(c.text.substr(0, 20));
        EXPECT_EQ(checksumHex(c.text), c.sum);
    }
}

// The faults act on the four characters before CR LF. Off-by-one adds one and wraps, so FFFF
// becomes 0000. Lower-case lowers any hex letters there. Frames without CR LF, or too short to
// hold four digits before it, come back unchanged.
TEST(SimkitChecksum, SpoiledChecksumsKeepTheRestOfTheFrame)
{
    struct Case {
        const char* frame;
        const char* offByOne;
        const char* lowerCase;
        bool letter;
    };
    const Case cases[] = {
        {"V0103A015B\r\n", "V0103A015C\r\n", "V0103A015b\r\n", true},
        {"$22 013001005 0282\r\n", "$22 013001005 0283\r\n", "$22 013001005 0282\r\n", false},
        {"xFFFF\r\n", "x0000\r\n", "xffff\r\n", true},
        {"abc\r\n", "abc\r\n", "abc\r\n", false}, // too short to hold one
        {"0282", "0282", "0282", false},          // no CR LF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(simkit::quoted(c.frame));
        EXPECT_EQ(checksumOffByOne(c.frame), c.offByOne);
        EXPECT_EQ(checksumLowerCase(c.frame), c.lowerCase);
        EXPECT_EQ(checksumHasLetter(c.frame), c.letter);
    }
}

TEST(SimkitChecksum, LowerCaseFaultNudgesTheValueUntilTheChecksumHasALetter)
{
    // "$22 013001005 0282" has no letter; the builder moves a value until
    // the sum does, so the lower-case fault always differs from the right sum.
    std::vector<int> nudges;
    // The builder lambda records each nudge it is given and builds a frame whose value moves by
    // that nudge. The first call gets 0.
    const std::string reply = lowerCaseChecksumReply([&](int nudge) {
        nudges.push_back(nudge);
        const std::string body = "$22 021001001   " + std::to_string(10 + nudge) + ".000 ";
        return body + checksumHex(body) + "\r\n";
    });
    EXPECT_EQ(nudges.front(), 0);
    ASSERT_GE(reply.size(), 6u);
    // The checksum is the four characters just before the closing CR LF.
    const std::string sum = reply.substr(reply.size() - 6, 4);
    EXPECT_NE(sum.find_first_of("abcdef"), std::string::npos) << sum;
    EXPECT_EQ(sum.find_first_of("ABCDEF"), std::string::npos) << sum;
}

TEST(SimkitText, QuotedShowsControlCharactersOnOneLine)
{
    EXPECT_EQ(simkit::quoted("SD0097\r\n"), "\"SD0097\\r\\n\"");
    // Quotes and backslashes are escaped, CR and LF are written as \r and \n, and other control or
    // high bytes become \x followed by two upper-case hex digits.
    EXPECT_EQ(simkit::quoted(std::string("a\"\\\x01\xFF", 5)), "\"a\\\"\\\\\\x01\\xFF\"");
}

TEST(SimkitFaults, NarrowerTargetsWinAndTimedFaultsCarryMilliseconds)
{
    // Known kinds are silent, late and header. late is timed, and its "on" means 1500 ms. Targets
    // are *, NAME or NAME/FIRST, and the narrowest one wins. For example, silent is on for *, off
    // for 22 and on for 22/5, so 21/1 gives 1, 22/1 gives 0 and 22/5 gives 1. Untimed kinds accept
    // only on or off.
    FaultTable table({"silent", "late", "header"}, {{"late", 1500}});
    struct Step {
        const char* line;
        const char* answer;
    };
    const Step steps[] = {
        {"fault silent * on", "ok"},
        {"fault silent 22 off", "ok"},
        {"fault silent 22/5 on", "ok"},
        {"fault late VA on", "ok"},
        {"fault late VA/3 250", "ok"},
        {"fault header 23 on", "ok"},
        {"fault header 23 off", "ok"},
        {"fault loud * on", "error unknown fault loud (known: silent late header)"},
        {"fault silent 22/1000 on", "error bad target 22/1000 (*, NAME or NAME/FIRST)"},
        {"fault silent /1 on", "error bad target /1 (*, NAME or NAME/FIRST)"},
        {"fault silent 22 250", "error expected on or off: 250"},
        {"fault late 22 soon", "error expected on, off or milliseconds: soon"},
        {"fault silent 22", "error expected: fault <kind> <target> on|off|<ms>, or fault clear"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        EXPECT_EQ(table.command(words(s.line)), s.answer);
    }
    struct Case {
        const char* kind;
        const char* name;
        int first;
        int value;
    };
    const Case cases[] = {
        {"silent", "21", 1, 1}, {"silent", "22", 1, 0}, {"silent", "22", 5, 1}, {"late", "VA", 1, 1500},
        {"late", "VA", 3, 250}, {"late", "VB", 3, 0},   {"header", "23", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.name + "/" + std::to_string(c.first));
        EXPECT_EQ(table.value(c.kind, c.name, c.first), c.value);
    }
    // Entries that are off are not listed, yet "silent 22 off" still overrode * in value(). Timed
    // entries show their milliseconds.
    EXPECT_EQ(table.list(), "silent *, silent 22/5, late VA 1500, late VA/3 250");
    EXPECT_EQ(table.command(words("fault clear")), "ok");
    EXPECT_EQ(table.list(), "none");
    // After clear, every lookup reads 0, including the former * entry.
    EXPECT_EQ(table.value("silent", "21", 1), 0);
}

// deliver returns the pieces to send, each with a wait in ms before it. silent gives none, lone-lf
// sends only LF, no-lf drops the LF, noise sends noiseLine first, late waits its default 2000 ms,
// and split cuts after four characters with a 50 ms pause.
TEST(SimkitFaults, DeliveryFaultsShapeTheReply)
{
    const std::string reply = "SD00123\r\n";
    struct Case {
        const char* fault;
        std::vector<Piece> pieces;
    };
    const Case cases[] = {
        {nullptr, {{reply, 0}}},
        {"silent", {}},
        {"lone-lf", {{"\n", 0}}},
        {"no-lf", {{"SD00123\r", 0}}},
        {"trailing", {{reply + trailingText, 0}}},
        {"noise", {{noiseLine, 0}, {reply, 0}}},
        {"late", {{reply, 2000}}},
        {"split", {{"SD00", 0}, {"123\r\n", 50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "none");
        // Each case gets a fresh table, so no fault carries over into the next case.
        FaultTable table(deliveryKinds, deliveryTimed);
        if (c.fault) {
            ASSERT_EQ(table.command({"fault", c.fault, "SD", "on"}), "ok");
        }
        const auto pieces = deliver(reply, table, "SD", 0);
        ASSERT_EQ(pieces.size(), c.pieces.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].bytes, c.pieces[i].bytes) << i;
            EXPECT_EQ(pieces[i].waitMs, c.pieces[i].waitMs) << i;
        }
        // Another question is not touched.
        const auto other = deliver(reply, table, "VA", 0);
        ASSERT_EQ(other.size(), 1u);
        EXPECT_EQ(other[0].bytes, reply);
    }
}

TEST(SimkitFaults, LateAndSplitTogetherDelayTheStartAndPauseInTheMiddle)
{
    FaultTable table(deliveryKinds, deliveryTimed);
    ASSERT_EQ(table.command(words("fault late * 300")), "ok");
    ASSERT_EQ(table.command(words("fault split * 20")), "ok");
    ASSERT_EQ(table.command(words("fault noise * on")), "ok");
    // The 300 ms late wait lands on the first piece, which is the noise line. The split then cuts
    // the reply after "abcd" and pauses 20 ms before the rest.
    const auto pieces = deliver("abcdef\r\n", table, "x", 1);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].bytes, noiseLine);
    EXPECT_EQ(pieces[0].waitMs, 300);
    EXPECT_EQ(pieces[1].bytes, "abcd");
    EXPECT_EQ(pieces[2].bytes, "ef\r\n");
    EXPECT_EQ(pieces[2].waitMs, 20);
}

TEST(SimkitLineCutter, CutsAtLineFeedsAndGivesUpAnUnfinishedFrameAfterAQuietSpell)
{
    LineCutter cutter;
    const auto t0 = Clock::now();
    // quietAt is empty while nothing unfinished is held.
    EXPECT_FALSE(cutter.quietAt());
    cutter.append("SD0097\r", t0);
    EXPECT_FALSE(cutter.next());
    cutter.append("\nV0103A015B\r\nV01", t0 + milliseconds(5));
    EXPECT_EQ(cutter.next(), "SD0097\r\n");
    EXPECT_EQ(cutter.next(), "V0103A015B\r\n");
    EXPECT_FALSE(cutter.next());
    // The deadline counts from the last append: 5 ms plus frameQuiet. After that the held "V01" is
    // given up by takeRest, which also clears the deadline.
    EXPECT_EQ(cutter.quietAt(), t0 + milliseconds(5) + frameQuiet);
    EXPECT_EQ(cutter.takeRest(), "V01");
    EXPECT_FALSE(cutter.quietAt());
}

// Output on one end of a pipe, flushed at moments the test chooses.
class PacedOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pipe is non-blocking, so drain's read stops with EAGAIN on an empty pipe instead of
        // blocking.
        ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    }
    void TearDown() override
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    std::string drain()
    {
        std::string bytes;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }
    int fds[2] = {-1, -1};
    // t0 is fixed once per test, so every time point is an offset from it.
    const Clock::time_point t0 = Clock::now();
};

TEST_F(PacedOutput, ACharacterTakesTenBitTimesAndIsThereOnlyAfterItsStopBit)
{
    // At 9600 baud a character takes 1041.7 microseconds.
    Output out(0, 9600);
    out.send("0123456789", 0, t0);
    ASSERT_TRUE(out.nextDue());
    // Ten bits at 9600 baud take 10/9600 s = 1041.67 µs, which truncates to 1041 µs.
    EXPECT_EQ(std::chrono::duration_cast<microseconds>(*out.nextDue() - t0).count(), 1041);

    struct Step {
        int atMicroseconds;
        const char* arrived;
    };
    // Character n is out after n × 1041.67 µs. At 5000 µs four are done, because five need 5208
    // µs. At 10416 µs nine are done, because ten need 10416.67 µs, which is why the last one
    // appears at 10417 µs.
    const Step steps[] = {{1000, ""}, {1042, "0"}, {5000, "123"}, {10416, "45678"}, {10417, "9"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.atMicroseconds);
        out.flush(fds[1], t0 + microseconds(s.atMicroseconds));
        EXPECT_EQ(drain(), s.arrived);
    }
    EXPECT_FALSE(out.nextDue());
}

TEST_F(PacedOutput, PiecesFollowOneAnotherAfterGapAndPauses)
{
    // Output(5, 0) means a 5 ms gap and no pacing. The first piece is due at 5 ms gap plus its 10
    // ms wait, which is 15 ms. The second is due 20 ms after the first, at 35 ms. The third has no
    // wait, so it follows the second.
    Output out(5, 0);
    out.answer({{"first", 10}, {"second", 20}}, t0);
    out.send("third", 0, t0);
    EXPECT_EQ(out.queued(), "firstsecondthird");
    EXPECT_EQ(out.nextDue(), t0 + milliseconds(15)); // gap and wait

    out.flush(fds[1], t0 + milliseconds(14));
    EXPECT_EQ(drain(), "");
    out.flush(fds[1], t0 + milliseconds(15));
    EXPECT_EQ(drain(), "first");
    EXPECT_EQ(out.nextDue(), t0 + milliseconds(35));
    out.flush(fds[1], t0 + milliseconds(40));
    EXPECT_EQ(drain(), "secondthird");

    // With pacing, a later piece waits until the one before has gone out.
    out.setBaud(1000); // 10 ms a character
    out.send("ab", 0, t0 + milliseconds(100));
    out.send("c", 0, t0 + milliseconds(100));
    // Both pieces are sent at 100 ms, but "c" completes only at 130 ms, after the two characters
    // of "ab" at 10 ms each, so at 129 ms only "ab" is out.
    out.flush(fds[1], t0 + milliseconds(129));
    EXPECT_EQ(drain(), "ab");
    out.flush(fds[1], t0 + milliseconds(130));
    EXPECT_EQ(drain(), "c");
}

} // namespace
