// The run log (levels, line prefix, one file per process, never failing) and
// the central error reporter: its log lines, description, action code and
// port handling per error number, and the bounded retry of the error tails.
#include "core_fixture.h"
#include "platform/runtime/steps.h"
#include "tests/harness/pty.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

using namespace core_test;

namespace {

TEST_F(CoreTest, WriteLogWritesOnlyLevelsAtOrBelowTheDebugLevel)
{
    openLog(3);
    core->WriteLog(QStringLiteral("level 4"), 4);
    core->WriteLog(QStringLiteral("level 3"), 3);
    core->WriteLog(QStringLiteral("level 0"), 0);
    state().DebugLevel = 0;
    core->WriteLog(QStringLiteral("level 1 at 0"), 1);
    core->WriteLog(QStringLiteral("level -1 at 0"), -1);
    EXPECT_EQ(logLines(), (QStringList{QStringLiteral("level 3"), QStringLiteral("level 0"),
                                       QStringLiteral("level -1 at 0")}));
}

TEST_F(CoreTest, ALogLineIsTheDateTimePrefixAndTheMessageEndedByCrLf)
{
    openLog(1);
    const QString pattern = QStringLiteral("YYYY-mmm-DD hh:nn:ss");
    const QString before = runtime::formatDate(QDateTime::currentDateTime(), pattern);
    core->WriteLog(QStringLiteral("first\r\n") + Indent + QStringLiteral("second"), 1);
    const QString after = runtime::formatDate(QDateTime::currentDateTime(), pattern);

    // Read while the file is still open: every line is flushed at once.
    const QByteArray bytes = readAll(core->logFilePath());
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    const QString text = QString::fromUtf8(bytes);
    const QString prefix = text.left(23);
    EXPECT_TRUE(prefix == before + QStringLiteral(" : ") || prefix == after + QStringLiteral(" : "))
        << prefix.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-[A-Z][a-z]{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} : $"))
                    .match(prefix)
                    .hasMatch())
        << prefix.toStdString();
    EXPECT_EQ(text.mid(23), QStringLiteral("first\r\n") + Indent + QStringLiteral("second\r\n"));
}

TEST_F(CoreTest, TheLogIsUtf8AndNamedAfterTheProduct)
{
    openLog(1);
    EXPECT_EQ(core->logFilePath(),
              folder.path() + QStringLiteral("/Logs/") + runtime::appInfo().productName + QStringLiteral(".log"));
    core->WriteLog(QStringLiteral("Dichte \u00e4"), 1);
    EXPECT_TRUE(readAll(core->logFilePath()).endsWith("Dichte \xc3\xa4\r\n"));
}

TEST_F(CoreTest, OpenLogFileEmptiesTheFileOnceAndThenKeepsIt)
{
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Logs")));
    writeFile(QStringLiteral("Logs/") + runtime::appInfo().productName + QStringLiteral(".log"),
              "an earlier run\r\n");
    openLog(1);
    core->WriteLog(QStringLiteral("one"), 1);
    core->OpenLogFile(); // a restart
    core->WriteLog(QStringLiteral("two"), 1);
    EXPECT_EQ(logLines(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
}

TEST_F(CoreTest, WriteLogBeforeOpenLogFileWritesNothing)
{
    state().DebugLevel = 4;
    core->WriteLog(QStringLiteral("too early"), 0);
    EXPECT_FALSE(QFile::exists(core->logFilePath()));
    core->OpenLogFile();
    core->WriteLog(QStringLiteral("in time"), 0);
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("in time")});
}

TEST_F(CoreTest, ALogThatCannotBeOpenedFailsOnceAndWriteLogStaysQuiet)
{
    writeFile(QStringLiteral("Logs"), "a file where the folder should be");
    state().DebugLevel = 4;
    EXPECT_NE(errorOf([&] { core->OpenLogFile(); }), 0);
    EXPECT_EQ(errorOf([&] { core->WriteLog(QStringLiteral("lost"), 0); }), 0);
    EXPECT_EQ(errorOf([&] { core->OpenLogFile(); }), 0); // not tried again
}

// Past its size limit the log is kept as "<name>.log.1", replacing the one
// kept before, and a new log begins with a line that says so. Each line is
// 23 + 9 + 2 = 34 bytes: the fourth passes a limit of 120.
TEST_F(CoreTest, ALogPastItsLimitIsKeptAsLog1AndANewLogBegins)
{
    openLog(3);
    core->setLogSizeLimit(120);
    const QString kept = core->logFilePath() + QStringLiteral(".1");
    const QString said = QStringLiteral("The log passed %1 and begins anew: its earlier lines are in ")
        + runtime::appInfo().productName + QStringLiteral(".log.1");
    auto keptLines = [&] {
        QStringList lines = crlfLines(readAll(kept));
        for (QString& line : lines)
            line = line.mid(23);
        return lines;
    };
    for (int i = 1; i <= 3; ++i)
        core->WriteLog(QStringLiteral("line %1 ..").arg(i), 3);
    core->WriteLog(QStringLiteral("level 4 ."), 4); // filtered as ever: counts nothing
    EXPECT_FALSE(QFile::exists(kept));
    core->WriteLog(QStringLiteral("line 4 .."), 1);
    EXPECT_EQ(keptLines(), (QStringList{QStringLiteral("line 1 .."), QStringLiteral("line 2 .."),
                                        QStringLiteral("line 3 .."), QStringLiteral("line 4 ..")}));
    EXPECT_EQ(logLines(), QStringList{said.arg(QStringLiteral("120 bytes"))});

    // The new log's first line counts toward its size (here it leaves room
    // for no more): the next line passes the limit, and the new copy
    // replaces the older one.
    core->WriteLog(QStringLiteral("line 5 .."), 3);
    EXPECT_EQ(keptLines(), (QStringList{said.arg(QStringLiteral("120 bytes")), QStringLiteral("line 5 ..")}));
    EXPECT_EQ(logLines(), QStringList{said.arg(QStringLiteral("120 bytes"))});

    // The product's limit is 16 MB, said as such.
    core->setLogSizeLimit(core::Core::LogSizeLimit);
    core->WriteLog(QString(16 * 1024 * 1024, QLatin1Char('x')), 3);
    EXPECT_GT(QFileInfo(kept).size(), 16 * 1024 * 1024);
    EXPECT_EQ(logLines(), QStringList{said.arg(QStringLiteral("16 MB"))});
}

// A message box that nobody sees writes to the log whatever the level.
TEST_F(CoreTest, WriteLogLineIgnoresTheLevelAndNeedsAnOpenLog)
{
    state().DebugLevel = -1;
    EXPECT_FALSE(core->writeLogLine(QStringLiteral("no log yet")));
    core->OpenLogFile();
    EXPECT_TRUE(core->writeLogLine(QStringLiteral("said")));
    core->WriteLog(QStringLiteral("filtered"), 0);
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("said")});
}

TEST(CoreLog, AddBackslashAppendsTheSeparatorOnce)
{
    EXPECT_EQ(core::Core::AddBackslash(QStringLiteral("/opt/ship")), QStringLiteral("/opt/ship/"));
    EXPECT_EQ(core::Core::AddBackslash(QStringLiteral("/opt/ship/")), QStringLiteral("/opt/ship/"));
    EXPECT_EQ(core::Core::AddBackslash(QString()), QStringLiteral("/"));
    EXPECT_EQ(core::Core::AddBackslash(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(core::Core::logContinuation(), QStringLiteral("\r\n") + Indent);
}

// --- the central error reporter ------------------------------------------------

constexpr int16_t Com = 5;

struct ReportCase {
    const char* name;
    int32_t number;
    int16_t level;
    QStringList actionLines; // the lines after the description
    bool unknown;            // logged as "Error# ..." without head and action
    const char* description; // null: left as it was
    int16_t action;          // -1: left as it was
    bool portOpenBefore;
    bool portOpenAfter;
};

// Short test names in listings.
inline void PrintTo(const ReportCase& c, std::ostream* os)
{
    *os << c.name;
}

class ErrorReports : public CoreTest, public ::testing::WithParamInterface<ReportCase> {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // The port control reaches a pseudo-terminal through the program folder.
        ASSERT_TRUE(harness::linkPort(folder.path(), Com, pty.slavePath()));
        side.port.setCommPort(Com);
    }

    harness::PtyPair pty;
};

TEST_P(ErrorReports, LogDescriptionActionAndPort)
{
    const ReportCase& c = GetParam();
    if (c.number == runtime::err::PortInvalid) {
        // The port number is the control's, whatever the line.
        side.port.setCommPort(7);
    }
    if (c.portOpenBefore)
        side.port.setPortOpen(true);
    ASSERT_EQ(side.port.portOpen(), c.portOpenBefore);

    openLog(c.level);
    state().Section = QStringLiteral("CommunicationSend");
    state().OnlineErrorDescription = QStringLiteral("earlier description");
    state().ErrorAction = 0;
    const runtime::Error error(c.number, QStringLiteral("what went wrong"), QStringLiteral("SomeSource"));
    core->ErrorHandler(error);

    EXPECT_TRUE(state().OnlineError);
    QStringList expected;
    if (c.unknown)
        expected << QStringLiteral("Error# %1, Section: CommunicationSend").arg(c.number);
    else
        expected << QStringLiteral("Error by: SomeSource, Section: CommunicationSend");
    expected << Indent + QStringLiteral("what went wrong");
    for (const QString& line : c.actionLines)
        expected << Indent + line;
    EXPECT_EQ(logLines(), expected);
    EXPECT_EQ(state().OnlineErrorDescription,
              c.description ? QString::fromUtf8(c.description) : QStringLiteral("earlier description"));
    EXPECT_EQ(state().ErrorAction, c.action < 0 ? 0 : c.action);
    EXPECT_EQ(side.port.portOpen(), c.portOpenAfter);
    EXPECT_EQ(processEnds, 0);

    // One level lower, nothing is logged; the rest is the same.
    if (c.level > 0) {
        makeCore(core::gaugewayIdentity(QStringLiteral("REGPOLL")));
        QFile::remove(core->logFilePath());
        openLog(static_cast<int16_t>(c.level - 1));
        if (side.port.portOpen() != c.portOpenBefore)
            side.port.setPortOpen(c.portOpenBefore);
        core->ErrorHandler(error);
        EXPECT_TRUE(logLines().isEmpty());
        EXPECT_TRUE(state().OnlineError);
        EXPECT_EQ(side.port.portOpen(), c.portOpenAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Core, ErrorReports,
    ::testing::Values(
        ReportCase{"InvalidCall5", 5, 2,
                   {QStringLiteral("Action: There is no data coming in from the Online system")}, false,
                   "There is no data coming in from the Online system", 1, false, false},
        ReportCase{"Subscript9", 9, 1, {QStringLiteral("Action: Array is out of range!")}, false,
                   "Array is out of range!", 1, false, false},
        ReportCase{"TypeMismatch13", 13, 2,
                   {QStringLiteral("Action: The file was not found or could be missing some data")}, false,
                   "The file was not found or could be missing some data", 3, false, false},
        ReportCase{"NoSuchPort8002", 8002, 1,
                   {QStringLiteral("Action: The comport selected: Com7, does not exist"),
                    QStringLiteral("Program will terminate...Now")},
                   false, "The Com port chosen doesn't exist or is not working properly!\r\nPlease, take appropriate action!",
                   3, false, false},
        ReportCase{"AlreadyOpen8005", 8005, 1, {QStringLiteral("Action: The comport wasn't closed.... Closing!")}, false,
                   nullptr, -1, true, false},
        ReportCase{"NotOpen8012", 8012, 1, {QStringLiteral("Action: The comport was already closed...Continuing!")},
                   false, nullptr, -1, false, false},
        ReportCase{"NotOpen8012PortStaysOpen", 8012, 1,
                   {QStringLiteral("Action: The comport was already closed...Continuing!")}, false, nullptr, -1, true,
                   true},
        ReportCase{"MustBeOpen8018", 8018, 1, {QStringLiteral("Action: The comport wasn't open.... Opening!")}, false,
                   nullptr, -1, false, true},
        ReportCase{"FileNotFound53", 53, 1, {}, true, "Unknown error : 53", 1, false, false},
        ReportCase{"ReplyFailed8999", 8999, 1, {}, true, "Unknown error : 8999", 1, false, false}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// Opening a port that does not exist while mending 8018 is reported in its place.
TEST_F(CoreTest, APortThatCannotBeOpenedFor8018IsReportedAs8002)
{
    ASSERT_TRUE(harness::linkPort(folder.path(), 9, path(QStringLiteral("gone"))));
    side.port.setCommPort(9);
    openLog(1);
    state().Section = QStringLiteral("CommunicationOut");
    core->ErrorHandler(runtime::Error(runtime::err::PortMustBeOpen, {}, QStringLiteral("MSComm")));
    EXPECT_FALSE(side.port.portOpen());
    EXPECT_EQ(state().ErrorAction, 3);
    const QStringList lines = logLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], QStringLiteral("Error by: MSComm, Section: CommunicationOut"));
    EXPECT_TRUE(lines.contains(Indent + QStringLiteral("Action: The comport selected: Com9, does not exist")));
    EXPECT_FALSE(lines.contains(Indent + QStringLiteral("Action: The comport wasn't open.... Opening!")));
}

// --- error tails ---------------------------------------------------------------

class ErrorTails : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        openLog(4);
        state().Section = QStringLiteral("CommunicationInitialize");
    }

    // A statement that fails `times` times with `number`, then succeeds.
    runtime::Statement failing(int32_t number, int times, int& runs)
    {
        return [number, times, &runs] {
            if (runs++ < times)
                runtime::raise(number, QStringLiteral("MSComm"));
        };
    }

    int reports() const
    {
        return static_cast<int>(logLines().filter(QRegularExpression(QStringLiteral("^(Error by|Error#)"))).size());
    }
};

TEST_F(ErrorTails, WhileTheActionIsZeroAFailingStepIsRetriedOnceThenPassed)
{
    int runs = 0, after = 0, resumed = 0;
    const auto outcome = runtime::runStatements({failing(runtime::err::PortNotOpen, 1000, runs), [&] { ++after; }},
                                                core->errorTail([&] { ++resumed; }));
    EXPECT_EQ(outcome, runtime::TailOutcome::Completed);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(reports(), 2);
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(state().ErrorAction, 0); // 8012 leaves the code as it was
}

TEST_F(ErrorTails, AStepThatTheReporterMendsSucceedsOnItsRetry)
{
    // The port is open already: opening it fails with 8005, the reporter
    // closes it, and the retry opens it.
    harness::PtyPair pty;
    ASSERT_TRUE(harness::linkPort(folder.path(), Com, pty.slavePath()));
    side.port.setCommPort(Com);
    side.port.setPortOpen(true);
    int resumed = 0;
    const auto outcome =
        runtime::runStatements({[&] { side.port.setPortOpen(true); }}, core->errorTail([&] { ++resumed; }));
    EXPECT_EQ(outcome, runtime::TailOutcome::Completed);
    EXPECT_TRUE(side.port.portOpen());
    EXPECT_EQ(reports(), 1);
    EXPECT_EQ(resumed, 0);
}

TEST_F(ErrorTails, OnceAnErrorSetTheActionTheTailsFollowIt)
{
    // Error 9 sets action 1: the failing step is passed at once.
    int runs = 0, after = 0;
    auto outcome = runtime::runStatements({failing(runtime::err::SubscriptOutOfRange, 1000, runs), [&] { ++after; }},
                                          core->errorTail());
    EXPECT_EQ(outcome, runtime::TailOutcome::Completed);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(state().ErrorAction, 1);

    // The port errors leave action 1 in place, so they are passed too.
    runs = 0;
    after = 0;
    outcome = runtime::runStatements({failing(runtime::err::PortNotOpen, 1000, runs), [&] { ++after; }},
                                     core->errorTail());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(after, 1);

    // Error 13 sets action 3: the procedure is left.
    runs = 0;
    after = 0;
    outcome = runtime::runStatements({failing(runtime::err::TypeMismatch, 1000, runs), [&] { ++after; }},
                                     core->errorTail());
    EXPECT_EQ(outcome, runtime::TailOutcome::Left);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(state().ErrorAction, 3);
    EXPECT_EQ(reports(), 3);
    EXPECT_EQ(processEnds, 0);
    EXPECT_TRUE(processExitCodes.empty());
}

} // namespace
