// The positional settings file: which lines count, how each value converts,
// what a short or a bad file leaves, and the success line.
#include "server_fixture.h"

using namespace server_test;

namespace {

// Each test writes a settings file into the fixture's own program folder and reads it into a
// StubServer; the log level is 4, so the success lines are logged.
class Settings : public ServerTest<StubServer> {
protected:
    // The lines are joined with CR LF and the last one gets a CR LF too; read() looks for the
    // default name.
    void writeIni(const QStringList& lines, const QString& name = QStringLiteral("regpoll.ini"))
    {
        writeFile(name, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLocal8Bit());
    }

    // Values 1 to 17 of a working file.
    static QStringList seventeen()
    {
        // In order: baud, port, data bits, stop bits, parity, time-out, trigger, debug level,
        // debug screen, no checksum, sleep time, two reserved flags, step mode, ignore gain and
        // offset, alternate port, errors before switch. Index 1 is the port, 15 the alternate port
        // and 16 the switch count.
        return {QStringLiteral("9600"), QStringLiteral("1"), QStringLiteral("8"), QStringLiteral("1"),
                QStringLiteral("N"),    QStringLiteral("500"), QStringLiteral("1000"), QStringLiteral("2"),
                QStringLiteral("True"), QStringLiteral("False"), QStringLiteral("10"), QStringLiteral("0"),
                QStringLiteral("0"),    QStringLiteral("0"),   QStringLiteral("0"),    QStringLiteral("2"),
                QStringLiteral("3")};
    }

    // Returns the error code the reading raised, or 0 when it ended normally.
    int32_t read(int valueCount = 17)
    {
        return errorOf([&] { server->ReadOnlineIni(QStringLiteral("regpoll.ini"), valueCount); });
    }

    // A good read logs exactly these two lines: the file's name, then its full path on an indented
    // continuation line.
    QStringList successLines() const
    {
        return {QStringLiteral("SUCCESS - Finished reading regpoll.ini"),
                Indent + QStringLiteral("Path ") + folder.path() + QStringLiteral("/regpoll.ini")};
    }
};

TEST_F(Settings, ValuesByPositionCommentsSkipped)
{
    // Only lines whose first character is '#' are skipped, so the 17 values are the lines that
    // follow the two comments, and the 20th line is never read.
    writeIni({
        QStringLiteral("# serial line"),
        QStringLiteral("9600"),
        QStringLiteral("3"),
        QStringLiteral("#data bits next"),
        QStringLiteral("7"),
        QStringLiteral("2"),
        QStringLiteral("E"),
        QStringLiteral(" 500.5 "), // halves round to even
        QStringLiteral("250"),
        QStringLiteral("4"),
        QStringLiteral("TRUE"),
        QStringLiteral("false"),
        QStringLiteral("501.5"),
        QStringLiteral("-1"),
        QStringLiteral("0"),
        QStringLiteral("7"),
        QStringLiteral("True"),
        QStringLiteral("2"),
        QStringLiteral("5"),
        QStringLiteral("ignored: an 18th value"),
    });
    // The mark is taken here, so that the log lines from set-up are not compared.
    const qsizetype mark = logMark();
    ASSERT_EQ(read(), 0);

    EXPECT_EQ(server->settings.BaudRate, QStringLiteral("9600"));
    EXPECT_EQ(server->settings.ComPort, QStringLiteral("3"));
    EXPECT_EQ(server->settings.DataBits, QStringLiteral("7"));
    EXPECT_EQ(server->settings.StopBits, QStringLiteral("2"));
    EXPECT_EQ(server->settings.Parity, QStringLiteral("E"));
    // 500.5 becomes 500 and 501.5 becomes 502, because a half rounds to the even neighbour.
    EXPECT_EQ(server->settings.TimeoutInterval, 500);
    EXPECT_EQ(server->settings.TriggerInterval, 250);
    EXPECT_EQ(state().DebugLevel, 4);
    EXPECT_TRUE(server->settings.ShowDebugScreen);
    EXPECT_FALSE(server->settings.NoChecksumCheck);
    EXPECT_EQ(server->settings.SleepTime, 502);
    // Truth values also take numbers: -1 and 7 read as true and 0 as false.
    EXPECT_TRUE(server->settings.Reserved12);
    EXPECT_FALSE(server->settings.Reserved13);
    EXPECT_TRUE(server->settings.StepMode);
    EXPECT_TRUE(state().IgnoreGainAndOffset);
    EXPECT_EQ(server->settings.AlternateComPort, 2);
    EXPECT_EQ(server->settings.ErrorsBeforeSwitch, 5);
    // The reading stops after 17 values, so the extra line does not set the 18th flag.
    EXPECT_FALSE(server->SevenCharFields);
    EXPECT_EQ(state().Section, QStringLiteral("ReadOnlineIni"));
    EXPECT_EQ(logSince(mark), successLines());
}

TEST_F(Settings, EmptyLinesAndIndentedHashesAreValues)
{
    // The empty line is value 1 and " #" is value 2: everything shifts by
    // two, until the parity letter lands on the trigger interval.
    QStringList lines = seventeen();
    // These lines are prepended, so the final order is the empty line, then the indented hash,
    // then the seventeen values.
    lines.prepend(QStringLiteral(" # not a comment"));
    lines.prepend(QString());
    writeIni(lines);
    // Value 7 (trigger) gets "N", which fails; the time-out already took "1", and the trigger
    // keeps its default of 0.
    EXPECT_EQ(read(), runtime::err::TypeMismatch);
    EXPECT_EQ(server->settings.BaudRate, QString());
    EXPECT_EQ(server->settings.ComPort, QStringLiteral(" # not a comment"));
    EXPECT_EQ(server->settings.DataBits, QStringLiteral("9600"));
    EXPECT_EQ(server->settings.Parity, QStringLiteral("8"));
    EXPECT_EQ(server->settings.TimeoutInterval, 1);
    EXPECT_EQ(server->settings.TriggerInterval, 0);
}

TEST_F(Settings, AlternatePortAndSwitchCount)
{
    struct Case {
        const char* comPort;
        const char* alternate;
        const char* errors;
        int16_t alternateAfter;
        int16_t errorsAfter;
    };
    // An alternate port that equals the port as a number becomes -1, and a switch count of 0 or
    // less becomes 1.
    const Case cases[] = {
        {"1", "01", "3", -1, 3}, // equal as numbers: no alternate port
        {"2", "2", "1", -1, 1},
        {"1", "2", "0", 2, 1},   // 0 or less switches at every time-out
        {"1", "2", "-5", 2, 1},
        {"1", "-1", "7", -1, 7},
    };
    for (const Case& c : cases) {
        QStringList lines = seventeen();
        lines[1] = QString::fromLatin1(c.comPort);
        lines[15] = QString::fromLatin1(c.alternate);
        lines[16] = QString::fromLatin1(c.errors);
        writeIni(lines);
        ASSERT_EQ(read(), 0) << c.alternate;
        EXPECT_EQ(server->settings.AlternateComPort, c.alternateAfter) << c.comPort << " " << c.alternate;
        EXPECT_EQ(server->settings.ErrorsBeforeSwitch, c.errorsAfter) << c.errors;
    }
}

TEST_F(Settings, ShortFileKeepsWhatTheMissingValuesHeld)
{
    // These values are set to something that none of the first 14 values overwrites, so a short
    // file is expected to leave them as they are.
    server->settings.AlternateComPort = -1;
    server->settings.ErrorsBeforeSwitch = 1;
    state().IgnoreGainAndOffset = true;
    // Only values 1 to 14 are written; a file without values 15 to 17 still counts as success.
    writeIni(seventeen().mid(0, 14));
    const qsizetype mark = logMark();
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(server->settings.StepMode, false);
    EXPECT_TRUE(state().IgnoreGainAndOffset); // value 15 missing: a client's setting stays
    EXPECT_EQ(server->settings.AlternateComPort, -1);
    EXPECT_EQ(server->settings.ErrorsBeforeSwitch, 1);
    EXPECT_EQ(logSince(mark), successLines());
}

TEST_F(Settings, BadValueStopsTheReadingAtItsLine)
{
    struct Case {
        int line; // 0-based position among the values
        const char* text;
        int32_t error;
        int failsAt = -1; // where the reading stops, when not at `line`
    };
    const Case cases[] = {
        {5, "", runtime::err::TypeMismatch},       // an empty line at a number
        {8, "yes", runtime::err::TypeMismatch},    // not a truth value
        {6, "40000", runtime::err::Overflow},      // beyond 16 bits
        {10, "fast", runtime::err::TypeMismatch},
        {15, "x", runtime::err::TypeMismatch},
        // Value 16 is compared with the port as numbers: a port that is no
        // number, or beyond 16 bits, fails there.
        {1, "COM3", runtime::err::TypeMismatch, 15},
        {1, "70000", runtime::err::Overflow, 15},
    };
    for (const Case& c : cases) {
        // The settings are reset before each case, and 77 marks the sleep time (value 11, index
        // 10) as not yet read.
        server->settings = servers::Settings{};
        server->settings.SleepTime = 77;
        QStringList lines = seventeen();
        lines[c.line] = QString::fromLatin1(c.text);
        writeIni(lines);
        const qsizetype mark = logMark();
        EXPECT_EQ(read(), c.error) << c.line << " " << c.text;
        // No case changes index 0, so the baud rate shows that values before the stop were kept.
        EXPECT_EQ(server->settings.BaudRate, QStringLiteral("9600")) << "values before the line are stored";
        // The sleep time can only be checked where the reading stopped before index 10.
        if ((c.failsAt < 0 ? c.line : c.failsAt) < 10) {
            EXPECT_EQ(server->settings.SleepTime, 77) << "values after it are not";
        }
        EXPECT_EQ(logSince(mark), QStringList()) << "no success line";
    }
}

TEST_F(Settings, MissingFileIsError53)
{
    // No file was written; the section is still set to ReadOnlineIni, so the failure is attributed
    // to the reading.
    EXPECT_EQ(read(), runtime::err::FileNotFound);
    EXPECT_EQ(state().Section, QStringLiteral("ReadOnlineIni"));
}

TEST_F(Settings, EighteenthValueByItsPresence)
{
    QStringList lines = seventeen();
    writeIni(lines);
    // With 18 requested and only 17 lines, the 18th value is simply missing, which is not an
    // error.
    ASSERT_EQ(read(18), 0);
    EXPECT_FALSE(server->SevenCharFields);

    lines << QString(); // an empty 18th line counts
    writeIni(lines);
    ASSERT_EQ(read(18), 0);
    EXPECT_TRUE(server->SevenCharFields);

    // Another server's file and a last line without its line end.
    server->SevenCharFields = false;
    QStringList other = seventeen();
    other << QStringLiteral("#comment") << QStringLiteral("x");
    // The file is written without a final CR LF; "#comment" is skipped, so "x" becomes the 18th
    // value.
    writeFile(QStringLiteral("norcontrol.ini"), other.join(QStringLiteral("\r\n")).toLocal8Bit());
    const qsizetype mark = logMark();
    ASSERT_EQ(errorOf([&] { server->ReadOnlineIni(QStringLiteral("norcontrol.ini"), 18); }), 0);
    EXPECT_TRUE(server->SevenCharFields);
    // The success line names whichever file was read, not the profile's file.
    EXPECT_EQ(logSince(mark).value(0), QStringLiteral("SUCCESS - Finished reading norcontrol.ini"));
}

} // namespace
