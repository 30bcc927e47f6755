// The template's exchange on a real line, through stub servers: the poll
// cycle, the two rules for a complete reply, write frames, a flood of bytes,
// and the slave loop.
#include "stub_servers.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <termios.h>

using namespace stub_test;

namespace {

template <class Server>
using PollingTest = StubTest<Server>;
TYPED_TEST_SUITE(PollingTest, PollingStubs);

// --- the poll cycle ------------------------------------------------------------

TYPED_TEST(PollingTest, ACycleAsksEveryQuestionInOrderAndDecodesEachReply)
{
    using P = typename TypeParam::Protocol;
    this->start({}, {{"T1", "UN", 100}, {"T2", "UN", 101}, {"T3", "UN", 102}});
    auto& server = *this->server;
    QList<QByteArray> questions;
    for (int q = 1; q <= 3; ++q)
        questions << server.questions.Queries[std::size_t(q)].Question;
    this->far->serve(P::frameLength, [&](const QByteArray& frame) {
        return std::vector<FarEnd::Chunk>{{0, P::reply(10 * (int(questions.indexOf(frame)) + 1))}};
    });
    // A tick that falls due inside the cycle's waits is skipped.
    server.onDecode = [&](const Decoded&) { server.TimerTrigger_Timer(); };
    const qsizetype mark = this->logMark();
    this->tick();

    EXPECT_EQ(QList<QByteArray>(this->far->frames.begin(), this->far->frames.end()), questions);
    const std::vector<Decoded> expected{{P::reply(10), false, 1}, {P::reply(20), false, 2}, {P::reply(30), false, 3}};
    EXPECT_EQ(this->decoded(), expected);
    for (int t = 1; t <= 3; ++t) {
        EXPECT_EQ(this->tank(t).Ullage.Value, 10 * t);
        EXPECT_FALSE(this->tank(t).Ullage.Error);
    }
    EXPECT_EQ(server.debugScreens, 1);
    EXPECT_FALSE(this->state().OnlineError);
    // Frames are shown and logged as the protocol shows them: hex for binary
    // frames, the text itself for character frames.
    QStringList exchange;
    for (const QString& line : this->logSince(mark))
        if (line.startsWith(QLatin1String("Requested :")) || line.startsWith(QLatin1String("Recieved :")))
            exchange << line;
    QStringList expectedExchange;
    for (int q = 0; q < 3; ++q)
        expectedExchange << QStringLiteral("Requested :") + server.frameText(questions[q])
                         << QStringLiteral("Recieved :") + server.frameText(P::reply(10 * (q + 1)));
    expectedExchange.replaceInStrings(QStringLiteral("\r\n"), QString()); // the log's own line ends
    EXPECT_EQ(exchange, expectedExchange);
    if (server.profile.frameText == servers::FrameText::Hex)
        EXPECT_EQ(expectedExchange[0], QStringLiteral("Requested :") + servers::StringToHex(questions[0]));
    else
        EXPECT_EQ(expectedExchange[0], QStringLiteral("Requested :?100"));
    EXPECT_EQ(this->form().txtReply->text(), server.frameText(P::reply(30)));
    EXPECT_EQ(this->form().txtQuery->text(), server.frameText(questions.last()));
    EXPECT_FALSE(this->form().tmrTimeout.enabled());
}

TEST_F(ModbusTest, WriteFramesFollowTheQuestionsAndAFrameThatCannotBeBuiltIsNotSent)
{
    start({}, {{"T1", "UN", 100}, {"T1", "un", 200}, {"T2", "un", 201}, {"T3", "un", 202}});
    tank(1).Ullage.SetValue = 300;
    tank(2).Ullage.SetValue = -1; // its data cannot be built
    tank(3).Ullage.SetValue = 7;
    far->serve(Modbus::frameLength, [](const QByteArray& frame) {
        return frame[1] == 3 ? std::vector<FarEnd::Chunk>{{0, Modbus::reply(5)}} : std::vector<FarEnd::Chunk>{};
    });
    const qsizetype mark = logMark();
    tick();

    const std::vector<QByteArray> frames{withCrc(hex("01 03 00 64 00 01")), withCrc(hex("01 10 00 C8 00 01 02 01 2C")),
                                         withCrc(hex("01 10 00 CA 00 01 02 00 07"))};
    EXPECT_EQ(far->frames, frames);
    const QStringList sent = logSince(mark).filter(QStringLiteral("Sent :"));
    EXPECT_EQ(sent, (QStringList{QStringLiteral("Sent :") + servers::StringToHex(frames[1]),
                                 QStringLiteral("Sent :") + servers::StringToHex(frames[2])}));
    EXPECT_EQ(server->exchange.CurrentQuestion, frames[2]);
    EXPECT_EQ(form().txtReply->text(), QString()); // a write frame reads no reply
    EXPECT_EQ(decoded().size(), 1u);
}

// --- when a reply is complete --------------------------------------------------

TEST_F(ModbusTest, AReplyEndsWhenTheLineHasBeenQuietAndWhatComesLaterIsDropped)
{
    start({}, {{"T1", "UN", 100}, {"T2", "UN", 101}, {"T3", "UN", 102}});
    const QByteArray second = Modbus::reply(2);
    far->serve(Modbus::frameLength, [&](const QByteArray& frame) -> std::vector<FarEnd::Chunk> {
        switch (frame[3]) {
        case 100: return {{0, Modbus::reply(1).left(3)}, {5, Modbus::reply(1).mid(3)}}; // a short gap
        case 101: return {{0, second.left(4)}}; // the rest comes after the reply has ended
        default: return {{0, Modbus::reply(3)}};
        }
    });
    server->onDecode = [&](const Decoded& d) {
        if (d.query != 2)
            return;
        // The rest of the second reply: it waits at the port while the
        // cycle goes on, and belongs to no reply.
        far->pty.write(second.mid(4));
        for (int i = 0; i < 1000 && server->msCom1().inBufferCount() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(server->msCom1().inBufferCount(), 3);
    };
    tick();
    if (far->heldUpMs >= 15)
        GTEST_SKIP() << "the far end was held up for " << far->heldUpMs << " ms: no short gap to show";

    const std::vector<Decoded> expected{
        {Modbus::reply(1), false, 1}, {second.left(4), false, 2}, {Modbus::reply(3), false, 3}};
    EXPECT_EQ(decoded(), expected);
    EXPECT_EQ(tank(2).Ullage.ErrorDesc, QStringLiteral("Wrong message length"));
    EXPECT_EQ(tank(3).Ullage.Value, 3);
}

TEST_F(LineTest, AReplyEndsAtItsFirstLineFeedHoweverLongItPauses)
{
    start({}, {{"T1", "UN", 100}, {"T2", "UN", 101}, {"T3", "UN", 102}});
    far->serve(Line::frameLength, [](const QByteArray& frame) -> std::vector<FarEnd::Chunk> {
        if (frame == "?100\r\n")
            return {{0, "=1"}, {300, "1\r\n"}}; // a pause far longer than a quiet line's
        if (frame == "?101\r\n")
            return {{0, "=22\r\n=99\r\n"}};
        return {{0, "=33\r\n"}};
    });
    tick();

    const std::vector<Decoded> expected{{"=11\r\n", false, 1}, {"=22\r\n", false, 2}, {"=33\r\n", false, 3}};
    EXPECT_EQ(decoded(), expected);
    EXPECT_EQ(logCount(QStringLiteral("=99")), 0);
}

// (A binary reply that never goes quiet is the flood below.)
TEST_F(LineTest, AReplyWithoutALineFeedIsHandedOverAtTheTimeOut)
{
    StubSettings settings;
    settings.timeoutInterval = 300;
    start(settings, {{"T1", "UN", 100}});
    far->serve(Line::frameLength, [](const QByteArray&) { return std::vector<FarEnd::Chunk>{{0, "=12"}}; });
    tick();

    EXPECT_EQ(decoded(), (std::vector<Decoded>{{"=12", true, 1}}));
    EXPECT_EQ(tank(1).Ullage.ErrorDesc, QStringLiteral("Timeout"));
}

// A reply whose length the protocol fixes is waited for at the line's pace,
// not character by character; that must not change what is received.
TEST_F(LineTest, AReplyOfKnownLengthIsTakenWholeOrAtItsLineFeedOrAtTheTimeOut)
{
    StubSettings settings;
    settings.timeoutInterval = 300;
    start(settings, {{"T1", "UN", 100}, {"T2", "UN", 101}, {"T3", "UN", 102}});
    server->expectedLengths = {9, 9, 200000};
    far->serve(Line::frameLength, [](const QByteArray& frame) -> std::vector<FarEnd::Chunk> {
        if (frame == "?100\r\n")
            return {{0, "=1"}, {30, "23456"}, {30, "\r\n"}}; // in pieces
        if (frame == "?101\r\n")
            return {{0, "=2"}, {20, "2\r\n"}}; // shorter than expected
        return {{0, "=3"}};                       // the rest would take 200 s
    });
    QElapsedTimer clock;
    clock.start();
    tick();

    const std::vector<Decoded> expected{{"=123456\r\n", false, 1}, {"=22\r\n", false, 2}, {"=3", true, 3}};
    EXPECT_EQ(decoded(), expected);
    EXPECT_LT(clock.elapsed(), 60000);
}

// At 1200 baud a character takes 8.3 ms: a reply that can be short (an
// error reply) is looked for when the shortest one would be complete, and
// the sleep never runs into the time-out, so a reply that came faster than
// the line's pace is still found. Either way it is judged as it came.
TEST_F(LineTest, ASleepAtTheLinesPaceFindsAShortReplyAndEndsBeforeTheTimeOut)
{
    StubSettings settings;
    settings.baud = "1200";
    settings.timeoutInterval = 300;
    start(settings, {{"T1", "UN", 100}, {"T2", "UN", 101}, {"T3", "UN", 102}});
    // Each expects a reply of 200 characters (1.7 s); the first and the
    // third can get one of 5.
    server->expectedLengths = {200, 200, 200};
    server->shortestLengths = {5, 200, 5};
    far->serve(Line::frameLength, [](const QByteArray& frame) -> std::vector<FarEnd::Chunk> {
        if (frame == "?100\r\n")
            return {{0, "=1"}, {25, "1\r\n"}}; // a short reply at about the line's pace
        if (frame == "?101\r\n")
            return {{0, "=2"}, {5, "2\r\n"}}; // faster than the pace
        return {{0, "=3"}};                      // never complete
    });
    tick();

    const std::vector<Decoded> expected{{"=11\r\n", false, 1}, {"=22\r\n", false, 2}, {"=3", true, 3}};
    EXPECT_EQ(decoded(), expected);
    EXPECT_EQ(logCount(QStringLiteral("TIMEOUT #")), 1);
}

// --- a flood of bytes --------------------------------------------------------------

// A far end that sends without a pause, far more than a reply can hold:
// the wait still ends at the time-out, what it keeps is bounded, nothing
// overflows, and the decoder marks the row.
TYPED_TEST(PollingTest, AFloodOfBytesCannotHideADeadLine)
{
    using P = typename TypeParam::Protocol;
    StubSettings settings;
    settings.timeoutInterval = 300;
    this->start(settings, {{"T1", "UN", 100}});
    auto& server = *this->server;
    std::atomic<bool> endedByDecoder{false};
    this->far->run([&](FarEnd& far) {
        if (!far.readFrame(P::frameLength).isEmpty())
            endedByDecoder = far.flood([&] { return server.decodedCount > 0; });
    });
    this->tick();

    EXPECT_TRUE(endedByDecoder) << "the decoder was not reached while the flood went on";
    EXPECT_GT(this->far->flooded, servers::MaxReceive);
    ASSERT_EQ(this->decoded().size(), 1u);
    EXPECT_GT(this->decoded()[0].reply.size(), 0);
    EXPECT_LE(this->decoded()[0].reply.size(), servers::MaxReceive);
    EXPECT_EQ(this->logCount(QStringLiteral("Error#")), 0);
    // A line that was never quiet ends in the time-out; where the loaded
    // machine let it rest, the rest ended a binary reply (a wrong one).
    if (this->far->heldUpMs < 20 || this->server->profile.replyEnd == servers::ReplyEnd::LineFeed) {
        EXPECT_TRUE(this->decoded()[0].timedOut);
        EXPECT_EQ(this->tank(1).Ullage.ErrorDesc, QStringLiteral("Timeout"));
        EXPECT_TRUE(this->state().OnlineError);
    } else {
        EXPECT_TRUE(this->tank(1).Ullage.Error);
    }

    // Once the flood is over the line works as before.
    this->far->serve(P::frameLength, answerAll<P>(4));
    this->tick();
    ASSERT_EQ(this->decoded().size(), 2u);
    EXPECT_EQ(this->decoded()[1], (Decoded{P::reply(4), false, 1}));
    EXPECT_FALSE(this->tank(1).Ullage.Error);
}

// A flood that fills the receive limit before the time-out falls due holds
// no question: its wait ends there, while the bytes still come, and counts
// as the time-out that it only comes before; nothing is answered.
TEST_F(SlaveTest, AFloodOfBytesEndsAtTheReceiveLimitAsATimeOut)
{
    StubSettings settings;
    settings.timeoutInterval = 60000;
    start(settings, {{"T1", "UN", 100}});
    std::atomic<bool> endedByDecoder{false};
    far->run([&](FarEnd& far) { endedByDecoder = far.flood([&] { return server->decodedCount > 0; }); });
    tick();

    EXPECT_TRUE(endedByDecoder) << "the decoder was not reached while the flood went on";
    ASSERT_EQ(decoded().size(), 1u);
    EXPECT_LE(decoded()[0].reply.size(), servers::MaxReceive);
    EXPECT_EQ(server->answered, 0);
    if (far->heldUpMs < 20) { // else the loaded machine may have let the line rest, which ends a frame
        EXPECT_TRUE(decoded()[0].timedOut);
        EXPECT_EQ(decoded()[0].reply.size(), servers::MaxReceive);
        EXPECT_EQ(logCount(QStringLiteral("TIMEOUT #1 was triggered, by: CommunicationIn")), 1);
        EXPECT_EQ(server->exchange.TimeoutCount, 1);
        EXPECT_TRUE(state().OnlineError);
        EXPECT_EQ(state().OnlineErrorDescription, QStringLiteral("TimeOut on the Com Port 3"));
    }
    EXPECT_EQ(logCount(QStringLiteral("Error#")), 0);
}

// A line that never falls quiet (noise, a device at another baud rate)
// holds no question: its wait ends at the time-out, which counts, whether
// the time-out falls due amid the noise or at its first bytes, while they
// could still have been a question.
TEST_F(SlaveTest, ALineThatNeverFallsQuietTimesOut)
{
    for (const bool atFirstBytes : {false, true}) {
        SCOPED_TRACE(atFirstBytes ? "the time-out falls due at the first bytes" : "the time-out falls due amid the noise");
        StubSettings settings;
        // At the first bytes the test makes the time-out fall due itself.
        settings.timeoutInterval = atFirstBytes ? 60000 : 300;
        start(settings, {{"T1", "UN", 100}});
        const int before = server->decodedCount;
        server->passes = before + 1;
        // A byte every 3 ms, far below the 25 ms of quiet that ends a frame.
        far->run([&](FarEnd& far) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // after the loop emptied its input
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!far.stopping && server->decodedCount == before && std::chrono::steady_clock::now() < until)
                far.send({{3, QByteArray(1, '\x55')}});
        });
        QTimer probe;
        bool fired = false;
        if (atFirstBytes) {
            QObject::connect(&probe, &QTimer::timeout, [&] {
                if (fired || (server->exchange.ReceiveBuffer.isEmpty() && server->msCom1().inBufferCount() == 0))
                    return;
                fired = true;
                server->tmrTimeout_Timer();
            });
            probe.start(1);
        }
        const qsizetype mark = logMark();
        tick();

        ASSERT_EQ(int(decoded().size()), before + 1);
        if (far->heldUpMs >= 20) // the loaded machine let the line rest: that ended a frame
            continue;
        EXPECT_TRUE(decoded().back().timedOut);
        EXPECT_GT(decoded().back().reply.size(), 0);
        EXPECT_EQ(logSince(mark).filter(QStringLiteral("TIMEOUT #1 was triggered")).size(), 1);
        EXPECT_TRUE(state().OnlineError);
    }
}

// The time-out of a slave's wait is a silence: one that falls due while a
// question is coming in (bytes kept, or waiting at the port) is none.
TEST_F(SlaveTest, ATimeOutDuringAQuestionIsNoTimeOut)
{
    start({}, {{"T1", "UN", 100}});
    servers::OnlineWindow& w = form();
    auto due = [&] {
        w.tmrTimeout.setEnabled(true);
        server->tmrTimeout_Timer();
    };
    server->exchange.ReceiveBuffer = hex("01 03");
    due();
    far->pty.write(hex("01 03"));
    server->exchange.ReceiveBuffer.clear();
    for (int i = 0; i < 500 && server->msCom1().inBufferCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(server->msCom1().inBufferCount(), 0);
    due();
    EXPECT_FALSE(server->exchange.TimedOut);
    EXPECT_EQ(server->exchange.TimeoutCount, 0);
    EXPECT_FALSE(w.tmrTimeout.enabled());
    EXPECT_EQ(logCount(QStringLiteral("TIMEOUT #")), 0);

    server->msCom1().setInBufferCount(0);
    due();
    EXPECT_TRUE(server->exchange.TimedOut);
    EXPECT_EQ(server->exchange.TimeoutCount, 1);

    // Up to a read question's 8 bytes a question may still be coming; one
    // byte more is none.
    server->exchange.TimedOut = false;
    server->exchange.ReceiveBuffer = hex("01 03 00 64 00 01 C5 D5");
    due();
    EXPECT_FALSE(server->exchange.TimedOut);
    EXPECT_TRUE(server->exchange.timeoutSpared);
    server->exchange.ReceiveBuffer += hex("01");
    due();
    EXPECT_TRUE(server->exchange.TimedOut);
    EXPECT_EQ(server->exchange.TimeoutCount, 2);
}

// The time-out that falls due as a question's bytes reach the device looks
// at them without taking them: the wait is still woken by them, and the
// question is answered (were they taken, nothing would wake the wait until
// the master's next bytes, and a master that fell silent would leave it
// waiting with no time-out to come).
TEST_F(SlaveTest, AQuestionThatTheTimeOutLooksAtIsStillAnswered)
{
    StubSettings settings;
    settings.timeoutInterval = 60000; // only the test's own time-out falls due
    start(settings, {{"T1", "UN", 100}});
    const QByteArray question = withCrc(hex("01 03 00 64 00 01"));
    far->run([&](FarEnd& far) { far.readFrame([](const QByteArray& b) -> qsizetype { return b.size() >= 7 ? 7 : 0; }, 5000); });
    // Well after the loop emptied its input: the question goes out, and the
    // time-out falls due once its bytes are at the device, before the wait
    // has looked.
    QTimer::singleShot(200, [&] {
        far->pty.write(question);
        pollfd device{server->msCom1().descriptor(), POLLIN, 0};
        ASSERT_EQ(::poll(&device, 1, 5000), 1);
        form().tmrTimeout.setEnabled(true);
        server->tmrTimeout_Timer();
    });
    // Were the wait left waiting, this ends it as a time-out.
    QTimer::singleShot(3000, [&] {
        if (!decoded().empty())
            return;
        server->msCom1().setInBufferCount(0);
        form().tmrTimeout.setEnabled(true);
        server->tmrTimeout_Timer();
    });
    tick();

    ASSERT_EQ(decoded().size(), 1u);
    EXPECT_EQ(decoded()[0], (Decoded{question, false, 0}));
    EXPECT_EQ(far->frames, (std::vector<QByteArray>{Modbus::reply(1)}));
    EXPECT_EQ(logCount(QStringLiteral("TIMEOUT #")), 0);
}

// The bytes that a time-out spared the wait for can be gone before the wait
// reads them (a hang-up flushes the input): the wait, whose timer is off,
// still ends, as the time-out it was spared.
TEST_F(SlaveTest, ASparedWaitWhoseBytesVanishEndsAsATimeOut)
{
    StubSettings settings;
    settings.timeoutInterval = 60000; // only the test's own time-out falls due
    start(settings, {{"T1", "UN", 100}});
    QTimer::singleShot(200, [&] {
        far->pty.write(hex("01 03"));
        pollfd device{server->msCom1().descriptor(), POLLIN, 0};
        ASSERT_EQ(::poll(&device, 1, 5000), 1);
        form().tmrTimeout.setEnabled(true);
        server->tmrTimeout_Timer();
        ASSERT_TRUE(server->exchange.timeoutSpared);
        ::tcflush(server->msCom1().descriptor(), TCIFLUSH);
    });
    // Were the wait left with no end, this ends it.
    bool stuck = false;
    QTimer::singleShot(5000, [&] {
        if (!decoded().empty())
            return;
        stuck = true;
        server->exchange.TimedOut = true;
    });
    tick();

    EXPECT_FALSE(stuck) << "the spared wait had no end";
    ASSERT_EQ(decoded().size(), 1u);
    EXPECT_TRUE(decoded()[0].timedOut);
    EXPECT_TRUE(decoded()[0].reply.isEmpty());
    EXPECT_EQ(logCount(QStringLiteral("TIMEOUT #1 was triggered, by: CommunicationIn")), 1);
    EXPECT_TRUE(state().OnlineError);
}

// --- the slave loop --------------------------------------------------------------

TEST_F(SlaveTest, TheLoopAnswersQuestionUntilStoppedAndNeverRunsTwice)
{
    start({}, {{"T1", "UN", 100}});
    server->passes = 3;
    const QByteArray question = withCrc(hex("01 03 00 64 00 01"));
    const auto reply = [](const QByteArray& b) -> qsizetype { return b.size() >= 7 ? 7 : 0; };
    far->run([&](FarEnd& far) {
        // Well after the loop has emptied its input at its start.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        far.send({{0, question.left(2)}, {5, question.mid(2)}}); // one question with a short gap
        far.readFrame(reply);
        far.send({{0, withCrc(hex("02 03 00 64 00 01"))}}); // another slave's: no answer
        while (!far.stopping && server->decodedCount < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        far.send({{0, question}});
        far.readFrame(reply);
    });
    // A restart enables the trigger again while the loop runs: its tick
    // must not start a second loop.
    int nested = 0;
    server->onDecode = [&](const Decoded&) {
        form().TimerTrigger.setEnabled(true);
        server->TimerTrigger_Timer();
        ++nested;
    };
    form().TimerTrigger.setEnabled(true);
    tick();
    if (far->heldUpMs >= 15)
        GTEST_SKIP() << "the far end was held up for " << far->heldUpMs << " ms: no short gap to show";

    const std::vector<Decoded> expected{
        {question, false, 0}, {withCrc(hex("02 03 00 64 00 01")), false, 0}, {question, false, 0}};
    EXPECT_EQ(decoded(), expected);
    EXPECT_EQ(far->frames, (std::vector<QByteArray>{Modbus::reply(1), Modbus::reply(2)}));
    EXPECT_EQ(nested, 3);
    EXPECT_EQ(server->debugScreens, 3);
    EXPECT_FALSE(form().TimerTrigger.enabled());
}

TEST_F(SlaveTest, APeriodWithoutAQuestionIsATimeOutAndCountsTowardAPortSwitch)
{
    second = std::make_unique<FarEnd>(folder.path(), 4);
    StubSettings settings;
    settings.timeoutInterval = 200;
    settings.alternatePort = 4;
    settings.errorsBeforeSwitch = 1;
    start(settings, {{"T1", "UN", 100}});
    server->passes = 2;
    const QByteArray question = withCrc(hex("01 03 00 64 00 01"));
    std::atomic<bool> switched{false};
    server->onDecode = [&](const Decoded&) { switched = true; };
    // The master has moved to the second line.
    second->run([&](FarEnd& far) {
        while (!far.stopping && !switched)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        far.pty.write(question);
        far.readFrame([](const QByteArray& b) -> qsizetype { return b.size() >= 7 ? 7 : 0; });
    });
    tick();

    ASSERT_EQ(decoded().size(), 2u);
    EXPECT_EQ(decoded()[0], (Decoded{QByteArray(), true, 0}));
    EXPECT_EQ(decoded()[1], (Decoded{question, false, 0}));
    EXPECT_EQ(server->msCom1().commPort(), 4);
    EXPECT_FALSE(second->frames.empty());
    EXPECT_EQ(second->frames.back(), Modbus::reply(1));
    EXPECT_EQ(logCount(QStringLiteral("TIMEOUT #1 was triggered, by: CommunicationIn")), 1);
}

} // namespace
