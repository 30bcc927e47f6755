// The DC2000 simulator as a program: a peer on its pseudo-terminal speaks
// frames as dcpollServer will, and the control channel tells what the
// simulator took, counted and was told to spoil.
#include "tests/tools/sim_process.h"
#include "tools/dcpoll_sim/frames.h"
#include "tools/simkit/text.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using dcpollsim::assemble;
using dcpollsim::Frame;
using dcpollsim::question;
using simtest::Config;
using simtest::Peer;
using simtest::Simulator;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The configuration includes a comment line and a trailing comment after a value. The reply below
// shows -0.25 read correctly, with its two decimals, so both comments are skipped.
const char config[] = "# a small DC2000\n"
                      "value 22 1 12.345\n"
                      "value 22 2 -0.25   # a level below the reference\n"
                      "offscan 22 3 on\n"
                      "record trim FIXED\n"
                      "record fixed-trim 0.30\n";

// The checksum covers everything before it, and CR LF closes the frame.
std::string write(const std::string& body)
{
    return body + simkit::checksumHex(body) + "\r\n";
}

TEST(DcpollSim, AnswersQuestionsAndTakesWritesSilently)
{
    Config file(config);
    Simulator sim({QStringLiteral("--config"), file.path()});
    ASSERT_FALSE(sim.path().isEmpty());
    Peer peer(sim.path());
    ASSERT_TRUE(peer.open());

    ASSERT_TRUE(peer.send(question("22", 1, 3)));
    // Tank 3 is offscan by the configuration, so it is sent as " OFFSCAN".
    EXPECT_EQ(peer.readLine(), assemble(Frame{"22", ' ', {}, "001", "003", "  12.345   -0.25 OFFSCAN"}));

    ASSERT_TRUE(peer.send(question("28", 1, 1)));
    const std::string record = peer.readLine();
    ASSERT_EQ(record.size(), 76u);
    // After the 13-character head, the lead field is at 13–20, the trim word at 21–28, the list
    // word at 29–36 and the fixed trim at 37–44.
    EXPECT_EQ(record.substr(21, 8), "   FIXED");
    EXPECT_EQ(record.substr(37, 8), "    0.30");

    // A write frame is taken and not answered.
    ASSERT_TRUE(peer.send(write("$25 029001002" "  1234.6" " 12.500U" " ")));
    // A write gets no reply, so nothing arrives within 300 ms.
    EXPECT_EQ(peer.readFor(300), "");
    EXPECT_EQ(sim.command("written 25 1"), "written 25 001 count 1 \"  1234.6\" value 1234.6");
    EXPECT_EQ(sim.command("written 25 2"), "written 25 002 count 1 \" 12.500U\" value 12.5 unit U");
    // Both questions are counted, and the one write frame counts once even though it carries two
    // fields.
    EXPECT_EQ(sim.command("counts"), "counts questions 2 writes 1 malformed 0");
}

TEST(DcpollSim, CountsMalformedFramesAndAnswersTheNextGoodQuestion)
{
    Simulator sim({});
    Peer peer(sim.path());
    ASSERT_TRUE(peer.open());

    ASSERT_TRUE(peer.send("$22 013001005 0283\r\n")); // checksum off by one
    ASSERT_TRUE(peer.send("$22 013001"));             // no line feed ever
    EXPECT_EQ(peer.readFor(400), "");
    // By the time the command runs, the unterminated text has also been counted as malformed, so
    // it was given up within the wait.
    EXPECT_EQ(sim.command("malformed"), "malformed 2 no line feed: \"$22 013001\"");

    ASSERT_TRUE(peer.send(question("22", 1, 5)));
    const std::string reply = peer.readLine();
    // Five fields of 8 plus 20 fixed characters make 60, and the length field reads 60 − 7 = 053.
    EXPECT_EQ(reply.size(), 60u);
    EXPECT_EQ(reply.substr(0, 13), "$22 053001005");
    EXPECT_EQ(sim.command("counts"), "counts questions 1 writes 0 malformed 2");
}

TEST(DcpollSim, FaultsComeAndGoOnCommand)
{
    Config file(config);
    // A fault given with --fault at start acts like one set by command and is listed by "faults".
    Simulator sim({QStringLiteral("--config"), file.path(), QStringLiteral("--fault"), QStringLiteral("silent:22/1")});
    Peer peer(sim.path());
    ASSERT_TRUE(peer.open());
    const std::string right = assemble(Frame{"22", ' ', {}, "001", "002", "  12.345   -0.25"});

    ASSERT_TRUE(peer.send(question("22", 1, 2)));
    EXPECT_EQ(peer.readFor(300), "");
    EXPECT_EQ(sim.command("faults"), "faults silent 22/1");

    // A late reply comes after its time, a split one whole in the end.
    ASSERT_EQ(sim.command("fault silent 22/1 off"), "ok");
    ASSERT_EQ(sim.command("fault late 22 400"), "ok");
    const auto asked = Clock::now();
    ASSERT_TRUE(peer.send(question("22", 1, 2)));
    EXPECT_EQ(peer.readLine(3000), right);
    EXPECT_GE(Clock::now() - asked, milliseconds(400));

    ASSERT_EQ(sim.command("fault late 22 off"), "ok");
    ASSERT_EQ(sim.command("fault split 22 150"), "ok");
    ASSERT_TRUE(peer.send(question("22", 1, 2)));
    const std::string half = peer.readFor(75);
    // The first read sees exactly the first half of the reply, and readLine then returns the
    // remainder.
    EXPECT_EQ(half, right.substr(0, right.size() / 2));
    EXPECT_EQ(half + peer.readLine(), right);

    ASSERT_EQ(sim.command("fault clear"), "ok");
    ASSERT_EQ(sim.command("fault trailing * on"), "ok");
    ASSERT_TRUE(peer.send(question("22", 1, 2)));
    EXPECT_EQ(peer.readLine(), right);
    // The trailing text comes after the line end, as a separate read with no CR LF.
    EXPECT_EQ(peer.readFor(200), "TRAILING");
}

TEST(DcpollSim, PacesRepliesAtTheBaudRate)
{
    // 76 characters of request 28 at 1200 baud take 633 ms at least.
    Simulator sim({QStringLiteral("--baud"), QStringLiteral("1200")});
    Peer peer(sim.path());
    ASSERT_TRUE(peer.open());
    const auto asked = Clock::now();
    ASSERT_TRUE(peer.send(question("28", 1, 1)));
    EXPECT_EQ(peer.readLine(3000).size(), 76u);
    EXPECT_GE(Clock::now() - asked, milliseconds(633));

    // Without pacing the same reply comes well within that.
    ASSERT_EQ(sim.command("baud 0"), "ok");
    const auto again = Clock::now();
    ASSERT_TRUE(peer.send(question("28", 1, 1)));
    EXPECT_EQ(peer.readLine(3000).size(), 76u);
    EXPECT_LT(Clock::now() - again, milliseconds(633));
}

TEST(DcpollSim, LinkAndOrderlyEnd)
{
    Config file(config);
    const QString link = file.folder() + QStringLiteral("/ports/COM2");
    Simulator sim({QStringLiteral("--link"), link});
    ASSERT_FALSE(sim.path().isEmpty());
    // The link points at the pseudo-terminal, so a peer can open either path.
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), sim.path());
    {
        Peer peer(link);
        ASSERT_TRUE(peer.send(question("22", 1, 1)));
        // One tank gives 8 + 20 = 28 characters.
        EXPECT_EQ(peer.readLine().size(), 28u);
    }
    // Closing the control channel ends the simulator normally, with exit code 0, and the link is
    // removed.
    sim.closeControl();
    ASSERT_TRUE(sim.finishes(3000));
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST(DcpollSim, RefusesAWrongConfigurationOrOption)
{
    // Each text breaks one rule of the configuration file, and the simulator must refuse it.
    const char* wrong[] = {"value 22 1\n", "width 22 9\n", "fault silent 22 maybe\n", "tank 1\n"};
    for (const char* text : wrong)
        EXPECT_TRUE(simtest::refusesConfiguration(text)) << text;
    Simulator badFault({QStringLiteral("--fault"), QStringLiteral("sideways:*")});
    ASSERT_TRUE(badFault.finishes(3000));
    // A bad --fault option ends the program with code 2 and names the unknown fault on standard
    // error.
    EXPECT_EQ(badFault.exitCode(), 2);
    EXPECT_NE(badFault.standardError().indexOf("unknown fault sideways"), -1);
}

} // namespace
