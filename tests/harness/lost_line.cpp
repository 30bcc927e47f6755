#include "tests/harness/lost_line.h"

#include "platform/runtime/error.h"
#include "tests/harness/ptylink.h"
#include "tests/harness/server_rig.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <vector>

namespace harness {

namespace {

const char* nameOf(LineLoss loss)
{
    return loss == LineLoss::MissingAtStart ? "MissingAtStart" : "HangUp";
}

const QString ClosedPortText = QStringLiteral("The comport wasn't open.... Opening!");

// What a client's NewData handler read.
struct Seen {
    bool error = false;
    QString text;
};

} // namespace

std::string lineLossName(const ::testing::TestParamInfo<LineLoss>& info)
{
    return nameOf(info.param);
}

void PrintTo(LineLoss loss, std::ostream* out)
{
    *out << nameOf(loss);
}

void expectWritesReachTheLineLinkedInItsPlace(const WriteOnlyServer& server, LineLoss loss)
{
    SCOPED_TRACE(nameOf(loss));
    // Declared before the rig, which ends its server while it goes.
    std::vector<Seen> seen;
    bool listening = true;

    PtyLink line;
    ServerRig rig(server.program, server.sdfile, line.pathA());
    ASSERT_TRUE(rig.ok());
    // Whatever way the test ends, the handler reads nothing while the rig
    // ends its server.
    struct Quiet {
        bool& flag;
        ~Quiet() { flag = false; }
    } quiet{listening};
    // The line that comes back: the same one when it was only missing, a new
    // one (made before the hang-up, as a replacement would be at hand) after
    // a hang-up.
    PtyLink& back = loss == LineLoss::HangUp ? rig.newLine() : line;
    const std::unique_ptr<WritePeer> first = server.peerOn(line.pathB());
    const std::unique_ptr<WritePeer> successor = loss == LineLoss::HangUp ? server.peerOn(back.pathB()) : nullptr;
    ASSERT_TRUE(first && (successor || loss != LineLoss::HangUp)) << "a peer did not start";
    WritePeer& peer = successor ? *successor : *first;

    if (loss == LineLoss::MissingAtStart) {
        ASSERT_TRUE(linkPort(rig.folder.path(), 1, rig.folder.file(QStringLiteral("gone"))));
    }
    rig.start(server.settingsFile, server.settings);
    rig.online->onEvent(QStringLiteral("NewData"), [&](const std::vector<automation::Variant>&) {
        if (!listening)
            return;
        try {
            seen.push_back({rig.online->get(QStringLiteral("error")).toBool(),
                            rig.online->get(QStringLiteral("ErrorDescription")).toString()});
        } catch (const runtime::Error&) {
            // The server is ending; the test has what it needs.
        }
    });
    server.put(*rig.online);

    QElapsedTimer lost;
    lost.start();
    if (loss == LineLoss::HangUp) {
        ASSERT_TRUE(waitUntil([&] { return first->hasValue(); }, 15000)) << "the line never worked";
        line.hangUpA();
        lost.restart();
    }
    // A second and whole cycles without the line, each with its due frame.
    const int before = rig.cycles;
    EXPECT_TRUE(waitUntil([&] { return rig.cycles >= before + 2 && lost.elapsed() >= 1000; }, 15000))
        << "no cycle without the line";
    ASSERT_TRUE(linkPort(rig.folder.path(), 1, back.pathA()));

    EXPECT_TRUE(waitUntil([&] { return peer.hasValue(); }, 15000)) << "no write frame reached the line linked in";
    // The cycle that opened the port had reported it closed; one after it
    // finds the line fine.
    const std::size_t reached = seen.size();
    EXPECT_TRUE(waitUntil([&] { return seen.size() >= reached + 2 && !seen.back().error; }, 10000))
        << "the client's error stays set on a line that works";
    bool toldClosed = false;
    for (const Seen& s : seen)
        toldClosed = toldClosed || (s.error && s.text == ClosedPortText);
    EXPECT_TRUE(toldClosed) << "no NewData with error True and \"" << ClosedPortText.toStdString() << "\" among "
                            << seen.size();

    // Stopped, the log holds whole cycles: each report with its attempt.
    rig.online->call(QStringLiteral("StopOnline"));
    waitUntil([] { return false; }, 500);
    const QString log = rig.log();
    static const QRegularExpression report(QStringLiteral("Error by: MSComm, Section: CommunicationSend\\s+"
                                                          "Operation valid only when the port is open\\s+"
                                                          "Action: The comport wasn't open\\.\\.\\.\\. Opening!"));
    const qsizetype reports = log.count(report);
    EXPECT_GE(reports, 1) << "no due frame reported the closed port";
    EXPECT_EQ(log.count(QStringLiteral("Action: ") + ClosedPortText), reports) << "a report of another shape";
    static const QRegularExpression attempt(QStringLiteral("Comport # 1 (hung up: )?(not )?opened again"));
    qsizetype attempts = 0;
    qsizetype failed = 0;
    qsizetype opened = 0;
    QString firstAttempt;
    for (auto it = attempt.globalMatch(log); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (attempts++ == 0)
            firstAttempt = m.captured(0);
        ++(m.captured(2).isEmpty() ? opened : failed);
    }
    EXPECT_EQ(attempts, reports) << "one attempt to open the port for each due frame reported";
    EXPECT_GE(failed, 1) << "no attempt while the line was gone";
    EXPECT_EQ(opened, 1) << "the port is opened once, on the line linked in";
    if (loss == LineLoss::HangUp) {
        EXPECT_TRUE(firstAttempt.contains(QStringLiteral("hung up: "))) << firstAttempt.toStdString();
    } else {
        EXPECT_FALSE(log.contains(QStringLiteral("hung up")));
    }
    EXPECT_FALSE(log.contains(QStringLiteral("Program error")));
}

void expectWriteCyclesKeepTheirPauseWithoutALine(const WriteOnlyServer& server, int pauseMs)
{
    PtyLink line;
    ServerRig rig(server.program, server.sdfile, line.pathA());
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(linkPort(rig.folder.path(), 1, rig.folder.file(QStringLiteral("gone"))));
    rig.start(server.settingsFile, server.settings);
    server.put(*rig.online);
    ASSERT_TRUE(rig.waitCycles(1, 15000)) << "no cycle without the line";

    // At least two seconds and a few cycles: a pause that is kept shows as a
    // bound, one that is skipped as a thousand cycles a second.
    QElapsedTimer clock;
    clock.start();
    const int before = rig.cycles;
    EXPECT_TRUE(waitUntil([&] { return clock.elapsed() >= 2000 && rig.cycles >= before + 3; }, 15000))
        << "fewer than 3 cycles in " << clock.elapsed() << " ms";
    const qint64 elapsed = clock.elapsed();
    const int cycles = rig.cycles - before;
    // One cycle may have been under way when the count began, and its
    // NewData on its way.
    EXPECT_LE(cycles, elapsed / pauseMs + 2) << cycles << " cycles in " << elapsed << " ms with a pause of " << pauseMs
                                             << " ms";

    rig.online->call(QStringLiteral("StopOnline"));
    waitUntil([] { return false; }, 2 * pauseMs);
    const QString log = rig.log();
    const qsizetype reports = log.count(QStringLiteral("Action: ") + ClosedPortText);
    EXPECT_GE(reports, cycles) << "a cycle without the line went unreported";
    EXPECT_EQ(log.count(QStringLiteral("Comport # 1 not opened again")), reports);
    EXPECT_FALSE(log.contains(QStringLiteral("Program error")));
}

} // namespace harness
