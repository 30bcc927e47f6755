// The Saab simulator as a program: a peer on its pseudo-terminal speaks
// blocks as tankscanServer will, and the control channel tells what the
// simulator took, counted and was told to spoil.
#include "tests/tools/sim_process.h"
#include "tools/tankscan_sim/frames.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using simtest::Config;
using simtest::Peer;
using simtest::Simulator;
using std::chrono::milliseconds;
using tankscansim::block;
using tankscansim::question;
using Clock = std::chrono::steady_clock;

// Each line below has to reappear in the replies. VA 2 at -12, for example, is expected both as
// the field -0012 and as the ship trim.
const char config[] = "# a few tanks and the ship\n"
                      "value VA 1 1234\n"
                      "value VA 2 -12\n"
                      "state VA 3 error\n"
                      "value MA 1 1234567\n"
                      "state AT 1 inactive\n"
                      "value SD TR -12\n";

TEST(TankscanSim, AnswersBlocksAndTakesWritesSilently)
{
    Config file(config);
    // An empty path() means the simulator offered no pseudo-terminal, so the test stops there.
    Simulator sim({QStringLiteral("--config"), file.path()});
    ASSERT_FALSE(sim.path().isEmpty());
    Peer peer(sim.path());
    ASSERT_TRUE(peer.open());

    ASSERT_TRUE(peer.send("V0103A015B\r\n"));
    // VA tanks 1 to 3 come back as five-character fields in order: 1234 as 01234, -12 as -0012 and
    // the error state as E0000.
    EXPECT_EQ(peer.readLine(), block("V0103A", "01234-0012E0000"));
    ASSERT_TRUE(peer.send(question("M0101A")));
    EXPECT_EQ(peer.readLine(), block("M0101A", "012345670"));
    ASSERT_TRUE(peer.send(question("A0101T")));
    // The inactive AT tank reads as *****1 instead of a number.
    EXPECT_EQ(peer.readLine(), block("A0101T", "*****1"));
    ASSERT_TRUE(peer.send("SD0097\r\n"));
    const std::string ship = peer.readLine();
    // The ship reply has a fixed 55 characters, and the configured trim of -12 sits at offset 24.
    ASSERT_EQ(ship.size(), 55u);
    EXPECT_EQ(ship.substr(24, 5), "-0012");

    ASSERT_TRUE(peer.send(block("a0102a", "000120*****1")));
    // A write block gets no answer at all, so 300 ms of quiet is the check; the control channel
    // then shows what was stored for each tank.
    EXPECT_EQ(peer.readFor(300), "");
    EXPECT_EQ(sim.command("written aa 1"), "written aa 01 count 1 \"000120\" value 12 status 0");
    EXPECT_EQ(sim.command("written aa 2"), "written aa 02 count 1 \"*****1\" not-available status 1");
    // The four questions are VA, MA, AT and the ship block; the write is counted apart.
    EXPECT_EQ(sim.command("counts"), "counts questions 4 writes 1 malformed 0");
}

TEST(TankscanSim, CountsMalformedFramesAndAnswersTheNextGoodQuestion)
{
    Simulator sim({});
    Peer peer(sim.path());
    ASSERT_TRUE(peer.open());

    ASSERT_TRUE(peer.send(block("v0101a", "123456"))); // over-wide field
    ASSERT_TRUE(peer.send(block("x0101a", "00001")));  // unknown letter
    // Neither bad block is answered, and the simulator stays in step: the next question still gets
    // a full reply.
    EXPECT_EQ(peer.readFor(300), "");
    ASSERT_TRUE(peer.send(question("V0110A")));
    // With no config the ten tanks asked for still fill ten five-character fields, plus 12
    // characters around them.
    EXPECT_EQ(peer.readLine().size(), 5u * 10 + 12);
    // Both bad blocks count as malformed, not as questions or writes.
    EXPECT_EQ(sim.command("counts"), "counts questions 1 writes 0 malformed 2");
}

TEST(TankscanSim, FaultsComeAndGoOnCommand)
{
    Config file(config);
    Simulator sim({QStringLiteral("--config"), file.path(), QStringLiteral("--fault"), QStringLiteral("noise:VA")});
    Peer peer(sim.path());
    ASSERT_TRUE(peer.open());
    const std::string right = block("V0102A", "01234-0012");

    ASSERT_TRUE(peer.send(question("V0102A")));
    // The noise line comes first, and the right reply still follows it.
    EXPECT_EQ(peer.readLine(), "NOISE\r\n");
    EXPECT_EQ(peer.readLine(), right);

    ASSERT_EQ(sim.command("fault noise VA off"), "ok");
    // This delay applies to VA tank 1 only; the reply must stay right but arrive no sooner than
    // 400 ms.
    ASSERT_EQ(sim.command("fault late VA/1 400"), "ok");
    const auto asked = Clock::now();
    ASSERT_TRUE(peer.send(question("V0102A")));
    EXPECT_EQ(peer.readLine(3000), right);
    EXPECT_GE(Clock::now() - asked, milliseconds(400));

    // The ship block is another target: unaffected.
    ASSERT_TRUE(peer.send("SD0097\r\n"));
    EXPECT_EQ(peer.readLine(300).size(), 55u);

    ASSERT_EQ(sim.command("fault clear"), "ok");
    // After the clear only the silent fault on SD is active, so the ship question goes unanswered
    // while VA answers at once.
    ASSERT_EQ(sim.command("fault silent SD on"), "ok");
    ASSERT_TRUE(peer.send("SD0097\r\n"));
    EXPECT_EQ(peer.readFor(300), "");
    ASSERT_TRUE(peer.send(question("V0102A")));
    EXPECT_EQ(peer.readLine(), right);
}

TEST(TankscanSim, PacesRepliesAtTheBaudRate)
{
    // 55 characters of the ship block at 1200 baud take 458 ms at least.
    Simulator sim({QStringLiteral("--baud"), QStringLiteral("1200")});
    Peer peer(sim.path());
    ASSERT_TRUE(peer.open());
    // The clock starts before sending, so the measured time covers the whole paced reply.
    const auto asked = Clock::now();
    ASSERT_TRUE(peer.send("SD0097\r\n"));
    EXPECT_EQ(peer.readLine(3000).size(), 55u);
    EXPECT_GE(Clock::now() - asked, milliseconds(458));
}

TEST(TankscanSim, LinkAndOrderlyEnd)
{
    Config file(config);
    const QString link = file.folder() + QStringLiteral("/ports/COM3");
    Simulator sim({QStringLiteral("--link"), link});
    ASSERT_FALSE(sim.path().isEmpty());
    // The link must point at the simulator's own pseudo-terminal.
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), sim.path());
    // A quit on the control channel must end the simulator with exit code 0 and remove the link it
    // made.
    sim.send("quit");
    ASSERT_TRUE(sim.finishes(3000));
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST(TankscanSim, RefusesAWrongConfiguration)
{
    // Each text alone must be refused, and any failure prints the text it came from.
    const char* wrong[] = {"value VA 1\n", "value va 1 5\n", "state SD TO error\n", "fault header * maybe\n"};
    for (const char* text : wrong)
        EXPECT_TRUE(simtest::refusesConfiguration(text)) << text;
}

} // namespace
