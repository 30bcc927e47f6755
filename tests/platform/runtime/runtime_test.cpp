// Error tails, form timers, the message-pumping wait and message boxes.
#include "platform/runtime/appinfo.h"
#include "platform/runtime/error.h"
#include "platform/runtime/msgbox.h"
#include "platform/runtime/process.h"
#include "platform/runtime/steps.h"
#include "platform/runtime/timer.h"
#include "platform/runtime/wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cctype>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using namespace runtime;

namespace {

// Serves events for the given time, or until done() holds.
template <typename Done>
void pumpFor(int milliseconds, Done done)
{
    // The clock starts before the first check, so a limit of zero serves no events at all. Each
    // processEvents call handles pending events for up to 10 ms, so done() is checked between
    // those rounds.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds && !done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Pumps for the whole time. The tests use it to show that nothing happens within a window.
void pumpFor(int milliseconds)
{
    pumpFor(milliseconds, [] { return false; });
}

// ---- error tails ----------------------------------------------------------

enum class Expect { Completed, Left, Ended };

// One row of the table that drives ErrorTailTest. It holds three statements' failure counts, the
// single code the reporter gives, and the counts and outcome expected afterwards.
struct TailCase {
    const char* name;
    int failures[3]; // how often each statement fails before it succeeds
    int16_t action;  // what the reporter answers every time
    int runs[3];     // how often each statement was started
    int reports;
    int resumes;     // calls of beforeResumeNext
    Expect outcome;
};

// A failure count no run reaches here, so a statement given it fails on every run.
constexpr int Always = 1000;

// Read across the rows, the reporter's codes act as follows. 0 retries the failed statement once;
// if it fails again, that failure is reported too and the tail moves on. 1 calls beforeResumeNext
// and goes on to the next statement. 2 ends the process with exit code 0. 3 and any higher code
// leave the remaining statements unrun. Example, "retry succeeds": statement 1 fails once, answer
// 0 reruns it, so runs are {1,2,1} with one report.
const TailCase tailCases[] = {
    {"no failure", {0, 0, 0}, 1, {1, 1, 1}, 0, 0, Expect::Completed},
    {"retry succeeds", {0, 1, 0}, 0, {1, 2, 1}, 1, 0, Expect::Completed},
    {"second failure goes on", {0, Always, 0}, 0, {1, 2, 1}, 2, 1, Expect::Completed},
    {"each statement has its own retry", {1, 1, 0}, 0, {2, 2, 1}, 2, 0, Expect::Completed},
    {"go on", {0, Always, 0}, 1, {1, 1, 1}, 1, 1, Expect::Completed},
    {"go on after every failure", {Always, Always, Always}, 1, {1, 1, 1}, 3, 3, Expect::Completed},
    {"leave", {0, Always, 0}, 3, {1, 1, 0}, 1, 0, Expect::Left},
    {"leave on any higher code", {Always, 0, 0}, 4, {1, 0, 0}, 1, 0, Expect::Left},
    {"end the process", {0, Always, 0}, 2, {1, 1, 0}, 1, 0, Expect::Ended},
};

class ErrorTailTest : public ::testing::TestWithParam<TailCase> {
protected:
    void SetUp() override
    {
        // Routes an ended process into exitCodes, so the "end the process" row can be checked.
        // TearDown clears the override so later tests are not affected.
        setProcessEndOverride([this](int code) { exitCodes.push_back(code); });
    }
    void TearDown() override { setProcessEndOverride({}); }

    std::vector<int> exitCodes;
};

TEST_P(ErrorTailTest, ActsOnTheReportersCode)
{
    const TailCase& c = GetParam();
    int runs[3] = {0, 0, 0};
    std::vector<Statement> statements;
    for (int i = 0; i < 3; ++i) {
        // Each statement counts its own runs and raises err::Overflow while its count is below its
        // failure limit. With a limit of 1 it fails on run 0 and succeeds on run 1.
        statements.push_back([&runs, &c, i] {
            if (runs[i]++ < c.failures[i])
                runtime::raise(err::Overflow);
        });
    }
    int reports = 0;
    int resumes = 0;
    ErrorTail tail;
    // Checks that the raised number reaches the reporter unchanged, then answers the row's one
    // code every time.
    tail.report = [&](const Error& e) {
        EXPECT_EQ(e.number(), err::Overflow);
        ++reports;
        return c.action;
    };
    tail.beforeResumeNext = [&] { ++resumes; };

    Expect outcome;
    // Any TailOutcome other than Completed counts as Left. Ending the process arrives instead as a
    // ProcessEnded exception carrying the exit code.
    try {
        outcome = runStatements(statements, tail) == TailOutcome::Completed ? Expect::Completed : Expect::Left;
    } catch (const ProcessEnded& ended) {
        EXPECT_EQ(ended.exitCode, 0);
        outcome = Expect::Ended;
    }

    EXPECT_EQ(outcome, c.outcome);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(runs[i], c.runs[i]) << "statement " << i;
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(resumes, c.resumes);
    // The override must have seen exit code 0 exactly once when the process ended, and nothing in
    // every other row.
    EXPECT_EQ(exitCodes, outcome == Expect::Ended ? std::vector<int>{0} : std::vector<int>{});
}

// Turns row names into test names. Every character that is not a letter or digit becomes '_', so
// "go on" becomes "go_on".
INSTANTIATE_TEST_SUITE_P(Actions, ErrorTailTest, ::testing::ValuesIn(tailCases),
                         [](const ::testing::TestParamInfo<TailCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(ErrorTail, GoesOnWithoutAResumeHook)
{
    int last = 0;
    ErrorTail tail;
    // No beforeResumeNext is set, yet answer 1 must still go on to the second statement, which
    // sets last.
    tail.report = [](const Error&) { return int16_t(1); };
    EXPECT_EQ(runStatements({[] { runtime::raise(err::TypeMismatch); }, [&] { last = 1; }}, tail), TailOutcome::Completed);
    EXPECT_EQ(last, 1);
}

TEST(ErrorTail, EveryFailureBecomesAnErrorObject)
{
    const struct {
        std::exception_ptr failure;
        int number;
        const char* description; // empty: the standard text
    } cases[] = {
        {std::make_exception_ptr(Error(err::Overflow)), err::Overflow, "Overflow"},
        {std::make_exception_ptr(Error(8999, QStringLiteral("No reply"), QStringLiteral("DecodeReply"))), 8999,
         "No reply"},
        {std::make_exception_ptr(std::bad_alloc()), err::OutOfMemory, "Out of memory"},
        {std::make_exception_ptr(std::runtime_error("boom")), err::AutomationError, "boom"},
        {std::make_exception_ptr(42), err::AutomationError, "Automation error"},
    };
    // toError keeps the number and description of a runtime Error. std::bad_alloc becomes
    // err::OutOfMemory. A std::runtime_error becomes err::AutomationError with its own text. A
    // thrown int becomes err::AutomationError with the standard text. ProcessEnded is thrown on
    // rather than turned into an Error.
    for (const auto& c : cases) {
        const Error e = toError(c.failure);
        EXPECT_EQ(e.number(), c.number);
        EXPECT_EQ(e.description(), QString::fromUtf8(c.description));
    }
    EXPECT_THROW(toError(std::make_exception_ptr(ProcessEnded{3})), ProcessEnded);
}

TEST(ErrorTail, ProcessEndInsideAStatementIsNotReported)
{
    // The reporter would answer 1 (go on), yet endProcess must pass through runStatements as
    // ProcessEnded without any report.
    setProcessEndOverride([](int) {});
    int reports = 0;
    ErrorTail tail;
    tail.report = [&](const Error&) {
        ++reports;
        return int16_t(1);
    };
    EXPECT_THROW(runStatements({[] { endProcess(1); }}, tail), ProcessEnded);
    EXPECT_EQ(reports, 0);
    setProcessEndOverride({});
}

// A quoted setting is cut after 40 whole characters: a character beyond the
// Basic Multilingual Plane (two UTF-16 units) at the cut is kept whole or
// left out whole, never halved.
TEST(SettingExcerpt, CutsAfterFortyWholeCharacters)
{
    const QString ship = QString::fromUtf8("\xF0\x9F\x9A\xA2"); // one character, two units
    const QString a39(39, QLatin1Char('1'));
    // Example rows: 39 ones plus the ship are 40 characters in 41 units, so they come back whole.
    // 40 ones plus the ship are 41 characters, so the ship is dropped whole and "..." added. 41
    // ships (82 units) keep 40. An empty setting stays empty, with no "...".
    const struct {
        QString setting;
        QString quoted;
    } cases[] = {
        {QString(40, QLatin1Char('1')), QString(40, QLatin1Char('1'))},
        {QString(41, QLatin1Char('1')), QString(40, QLatin1Char('1')) + QStringLiteral("...")},
        {a39 + ship, a39 + ship},
        {a39 + ship + QStringLiteral("2"), a39 + ship + QStringLiteral("...")},
        {QString(40, QLatin1Char('1')) + ship, QString(40, QLatin1Char('1')) + QStringLiteral("...")},
        {ship.repeated(41), ship.repeated(40) + QStringLiteral("...")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        EXPECT_EQ(settingExcerpt(c.setting), c.quoted);
    }
}

// ---- form timer -----------------------------------------------------------

TEST(FormTimerTest, IntervalZeroNeverTicks)
{
    // Only enabled, with no interval set; the test relies on a new timer's interval being zero.
    FormTimer timer;
    int ticks = 0;
    timer.onTick([&] { ++ticks; });
    timer.setEnabled(true);
    pumpFor(150);
    EXPECT_EQ(ticks, 0);
}

TEST(FormTimerTest, TicksWhileEnabledAndStopsWhenDisabled)
{
    FormTimer timer;
    int ticks = 0;
    int emitted = 0;
    timer.onTick([&] { ++ticks; });
    // The tick signal and the onTick callback must fire once each per tick, so both counts match.
    QObject::connect(&timer, &FormTimer::tick, [&] { ++emitted; });
    timer.setInterval(20);
    // Setting an interval while the timer is disabled must not start it.
    pumpFor(100);
    EXPECT_EQ(ticks, 0) << "not enabled yet";

    timer.setEnabled(true);
    // Stops as soon as three ticks have come; the 5000 ms limit only bounds a slow machine.
    pumpFor(5000, [&] { return ticks >= 3; });
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(emitted, ticks);

    timer.setEnabled(false);
    ticks = 0;
    pumpFor(150);
    EXPECT_EQ(ticks, 0);
}

TEST(FormTimerTest, NeverTicksBeforeItsInterval)
{
    // A coarse timer may tick up to 5 % early: 950 ms of a second.
    FormTimer timer;
    // Each time is measured from just before enabling. With a 1000 ms interval, the first tick
    // must come at or after 1000 ms and the second at or after 2000 ms.
    QElapsedTimer clock;
    std::vector<qint64> at;
    timer.onTick([&] { at.push_back(clock.elapsed()); });
    timer.setInterval(1000);
    clock.start();
    timer.setEnabled(true);
    pumpFor(10000, [&] { return at.size() >= 2; });
    ASSERT_GE(at.size(), 2u);
    EXPECT_GE(at[0], 1000);
    EXPECT_GE(at[1], 2000);
}

TEST(FormTimerTest, IntervalZeroStopsARunningTimer)
{
    // Enabled before any interval is set: ticks begin once the interval becomes 20.
    FormTimer timer;
    int ticks = 0;
    timer.onTick([&] { ++ticks; });
    timer.setEnabled(true);
    timer.setInterval(20);
    pumpFor(5000, [&] { return ticks >= 1; });
    ASSERT_GE(ticks, 1);

    // Interval zero stops the ticks but leaves the timer enabled.
    timer.setInterval(0);
    ticks = 0;
    pumpFor(150);
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(timer.enabled());
}

// ---- wait -----------------------------------------------------------------

TEST(WaitTest, ZeroServesPendingEventsOnce)
{
    bool ran = false;
    // The callback is only queued; wait(0) must still serve the events already pending once.
    QTimer::singleShot(0, [&] { ran = true; });
    wait(0);
    EXPECT_TRUE(ran);
}

TEST(WaitTest, DoEventsServesPendingEvents)
{
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    doEvents();
    EXPECT_TRUE(ran);
}

TEST(WaitTest, TimersAreServedDuringAWait)
{
    bool ran = false;
    // The 10 ms timer fires inside the 50 ms wait, and the wait still lasts its full time. The 45
    // ms floor allows a little clock slack.
    QTimer::singleShot(10, [&] { ran = true; });
    QElapsedTimer clock;
    clock.start();
    wait(50);
    EXPECT_TRUE(ran);
    EXPECT_GE(clock.elapsed(), 45);
}

TEST(WaitTest, AShorterWaitInsideEndsTheOuterWait)
{
    bool innerDone = false;
    // A wait(20) started from inside wait(2000) must end the outer wait as well. So the outer wait
    // returns well under 1500 ms, and only after the inner one has finished.
    QTimer::singleShot(10, [&] {
        wait(20);
        innerDone = true;
    });
    QElapsedTimer clock;
    clock.start();
    wait(2000);
    EXPECT_TRUE(innerDone);
    EXPECT_LT(clock.elapsed(), 1500);
}

// ---- message box ----------------------------------------------------------

TEST(MessageBoxTest, TheAnswererReplacesTheDialog)
{
    const struct {
        int buttons;
        int answer;
    } cases[] = {{vbOKOnly, vbOK}, {vbOKCancel, vbCancel}, {vbYesNo, vbYes}, {vbYesNo, vbNo}};
    // messageBox must hand the text, buttons and title to the answerer unchanged and return the
    // answer it gives.
    for (const auto& c : cases) {
        QString seenText;
        QString seenTitle;
        int seenButtons = -1;
        setMessageBoxAnswerer([&](const QString& text, int buttons, const QString& title) {
            seenText = text;
            seenButtons = buttons;
            seenTitle = title;
            return c.answer;
        });
        EXPECT_EQ(messageBox(QStringLiteral("Stop the server?"), c.buttons, QStringLiteral("Online")), c.answer);
        EXPECT_EQ(seenText, QStringLiteral("Stop the server?"));
        EXPECT_EQ(seenButtons, c.buttons);
        EXPECT_EQ(seenTitle, QStringLiteral("Online"));
    }
    // Removes the answerer so the no-display path below, and any later test, are not affected.
    setMessageBoxAnswerer({});
}

// The tests run on the offscreen platform, where nobody sees a box: it is
// answered at once with its first button, and its text goes to the sink,
// or to standard error when there is none or it cannot keep the text.
TEST(MessageBoxTest, WithoutADisplayTheDefaultButtonAnswersAndTheTextIsSaid)
{
    const struct {
        int buttons;
        int answer;
        const char* said;
    } cases[] = {
        {vbOKOnly, vbOK, "Message box \"Online\", answered OK (no display): Stop the server?"},
        {vbOKCancel, vbOK, "Message box \"Online\", answered OK (no display): Stop the server?"},
        {vbYesNo, vbYes, "Message box \"Online\", answered Yes (no display): Stop the server?"},
    };
    // A sink that returns true keeps the text.
    for (const auto& c : cases) {
        QStringList said;
        setMessageBoxSink([&](const QString& message) {
            said << message;
            return true;
        });
        EXPECT_EQ(messageBox(QStringLiteral("Stop the server?"), c.buttons, QStringLiteral("Online")), c.answer);
        EXPECT_EQ(said, QStringList{QString::fromLatin1(c.said)});
    }

    // A text of several lines keeps them; the caption is the program's title
    // unless the box names one.
    const QString text = unhandledErrorText(Error(err::InvalidPropertyValue, QStringLiteral("Send interval 0 ms")));
    const QString expected = QStringLiteral("Message box \"") + appInfo().title
        + QStringLiteral("\", answered OK (no display): Run-time error '380':\n\nSend interval 0 ms");
    // The sink sees the text either way. Only when it returns false is the text also written to
    // standard error, ending in a newline.
    for (const bool sinkTakesIt : {true, false}) {
        QStringList said;
        setMessageBoxSink([&](const QString& message) {
            said << message;
            return sinkTakesIt;
        });
        testing::internal::CaptureStderr();
        EXPECT_EQ(messageBox(text), vbOK);
        const std::string stderrText = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, QStringList{expected});
        EXPECT_EQ(stderrText, sinkTakesIt ? std::string() : expected.toStdString() + "\n");
    }
    // With no sink at all, standard error alone gets the text.
    setMessageBoxSink({});
    testing::internal::CaptureStderr();
    EXPECT_EQ(messageBox(QStringLiteral("Nobody is there"), vbYesNo, QStringLiteral("Online")), vbYes);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Message box \"Online\", answered Yes (no display): Nobody is there\n");

    // An answerer still comes first.
    setMessageBoxAnswerer([](const QString&, int, const QString&) { return int(vbNo); });
    testing::internal::CaptureStderr();
    EXPECT_EQ(messageBox(QStringLiteral("Stop?"), vbYesNo), vbNo);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string());
    setMessageBoxAnswerer({});
}

} // namespace
