// The two pauses after an exchange (the core's wait, and the pause timer
// with its step box) and the end of the debug-level phase after a start,
// through stub servers on a real line.
#include "stub_servers.h"

#include "platform/runtime/timer.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace stub_test;

namespace {

template <class Server>
using PauseTest = StubTest<Server>;
TYPED_TEST_SUITE(PauseTest, PollingStubs);

TYPED_TEST(PauseTest, ThePauseFollowsEveryQuestion)
{
    using P = typename TypeParam::Protocol;
    StubSettings settings;
    settings.sleepTime = 300;
    this->start(settings, {{"T1", "UN", 100}, {"T2", "UN", 101}});
    qint64 gap = -1;
    this->far->run([&](FarEnd& far) {
        if (far.readFrame(P::frameLength).isEmpty())
            return;
        far.pty.write(P::reply(1));
        QElapsedTimer answered;
        answered.start();
        if (far.readFrame(P::frameLength).isEmpty())
            return;
        gap = answered.elapsed();
        far.pty.write(P::reply(2));
    });
    this->tick();

    ASSERT_EQ(this->decoded().size(), 2u);
    // The pause timer is a coarse one: it may end a few percent before its interval.
    EXPECT_GE(gap, 270) << "the next question came before the pause was over";
    EXPECT_FALSE(this->form().tmrSleep.enabled());
    EXPECT_FALSE(this->server->exchange.SleepDone);
}

// The step box belongs to the pause timer's kind of pause; a pause of 0 ms
// returns at once after it.
TYPED_TEST(PauseTest, StepModeShowsTheBoxBeforeEveryPause)
{
    using P = typename TypeParam::Protocol;
    StubSettings settings;
    settings.stepMode = true;
    this->start(settings, {{"T1", "UN", 100}, {"T2", "UN", 101}});
    QStringList events;
    runtime::setMessageBoxAnswerer([&](const QString& text, int, const QString&) {
        events << QStringLiteral("box ") + text;
        return int(runtime::vbOK);
    });
    this->server->onDecode = [&](const Decoded& d) { events << QStringLiteral("decoded %1").arg(d.query); };
    this->far->serve(P::frameLength, answerAll<P>(1));
    this->tick();

    if (this->server->profile.pause == servers::PauseKind::SleepTimer)
        EXPECT_EQ(events, (QStringList{QStringLiteral("decoded 1"), QStringLiteral("box movenext"),
                                       QStringLiteral("decoded 2"), QStringLiteral("box movenext")}));
    else
        EXPECT_EQ(events, (QStringList{QStringLiteral("decoded 1"), QStringLiteral("decoded 2")}));
}

TEST_F(LineTest, APauseNeverNests)
{
    StubSettings settings;
    settings.sleepTime = 200;
    start(settings, {{"T1", "UN", 100}, {"T2", "UN", 101}});
    QStringList events;
    server->onDecode = [&](const Decoded& d) {
        events << QStringLiteral("decoded %1").arg(d.query);
        if (d.query != 1)
            return;
        // Runs inside the pause that follows: a pause asked for there
        // returns at once, and the running pause still ends by its timer.
        QTimer::singleShot(0, [&] {
            events << QStringLiteral("inner pause");
            server->SleepWait(60000);
            events << QStringLiteral("inner pause over");
        });
    };
    far->serve(Line::frameLength, answerAll<Line>(1));
    tick();

    EXPECT_EQ(events, (QStringList{QStringLiteral("decoded 1"), QStringLiteral("inner pause"),
                                   QStringLiteral("inner pause over"), QStringLiteral("decoded 2")}));
    EXPECT_EQ(form().tmrSleep.interval(), 200);
    EXPECT_FALSE(form().tmrSleep.enabled());
}

// The configured debug level comes back at the first end of a pause, or of
// a tick where no pause timer runs, more than 180 s after the start. A
// server whose pause timer never runs (no pause at all) still gets it back.
TYPED_TEST(PauseTest, TheDebugLevelComesBackAfterTheStartPhaseWithOrWithoutPauses)
{
    using P = typename TypeParam::Protocol;
    const bool pauseTimer = this->server->profile.pause == servers::PauseKind::SleepTimer;
    float now = 1000.0f;
    this->server->clock = [&] { return now; };
    for (const int sleepTime : {0, 100}) {
        SCOPED_TRACE(sleepTime);
        now = 1000.0f;
        StubSettings settings;
        settings.sleepTime = sleepTime;
        settings.debugLevel = 1;
        this->start(settings, {{"T1", "UN", 100}});
        ASSERT_EQ(this->state().DebugLevel, 3);
        const qsizetype mark = this->logMark();

        // The cycle and its pause end 100 s after the start; the tick ends
        // after 181 s.
        now = 1100.0f;
        this->server->onDebugScreen = [&] { now = 1181.0f; };
        this->far->serve(P::frameLength, answerAll<P>(1));
        this->tick();
        const bool byTheTick = !pauseTimer || sleepTime == 0;
        EXPECT_EQ(this->state().DebugLevel, byTheTick ? 1 : 3);
        EXPECT_EQ(this->server->startPhase.DebugLevelRestored, byTheTick);

        // Where the pause timer ends the phase, the next pause does.
        this->server->onDebugScreen = nullptr;
        this->far->serve(P::frameLength, answerAll<P>(1));
        this->tick();
        EXPECT_EQ(this->state().DebugLevel, 1);
        EXPECT_EQ(this->logSince(mark).filter(QStringLiteral("Debug level 1")),
                  QStringList{QStringLiteral("Debug level 1")});
    }
}

} // namespace
