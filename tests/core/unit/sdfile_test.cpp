// The tank definition reader: which lines it keeps, how it cuts and converts
// their fields, the report of each reading, the failure path that ends the
// process, and the field and decimal-separator helpers.
#include "core_fixture.h"

#include <QDir>
#include <QRegularExpression>

using namespace core_test;

namespace {

class SdFile : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // Level 4 lets the level-two failure line reach the log; TheFailureLineIsLevelTwo lowers
        // the level to 1 and finds the log empty.
        openLog(4); // also makes the Logs folder that the report goes to
    }

    // Joins the lines with CR LF and ends the last one with CR LF too, so {"a","b"} becomes
    // "a\r\nb\r\n", in the local 8-bit encoding.
    void writeSd(const QStringList& lines)
    {
        writeFile(QStringLiteral("Sdfile.1"), (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLocal8Bit());
    }

    QString reportPath() const
    {
        // The report sits at <folder>/Logs/<productName>SDFile.log and is rewritten by each
        // reading, so a test sees only its latest reading.
        return folder.path() + QStringLiteral("/Logs/") + runtime::appInfo().productName + QStringLiteral("SDFile.log");
    }

    QStringList report() const { return crlfLines(readAll(reportPath())); }

    // The report's four opening lines, the access time checked by its form.
    void expectReportHead(const QStringList& lines) const
    {
        // Asserted rather than expected, so a short report stops here before the indexing below.
        ASSERT_GE(lines.size(), 4);
        EXPECT_EQ(lines[0], QStringLiteral("SDFile location: ") + folder.path());
        // The access time must be a four-digit year, a three-letter month with a capital first
        // letter, a two-digit day, then the time to the second.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Access: \\d{4}-[A-Z][a-z]{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"))
                        .match(lines[1])
                        .hasMatch())
            << lines[1].toStdString();
        EXPECT_EQ(lines[2], QString());
        EXPECT_EQ(lines[3], QStringLiteral("Start!"));
    }

    // Runs a reading that must fail; returns whether the process was ended.
    bool readExpectingEnd()
    {
        // The runtime ends the process by throwing ProcessEnded, so catching it lets the test go
        // on; a reading that returns normally gives false.
        try {
            core->ReadSDfile();
        } catch (const runtime::ProcessEnded&) {
            return true;
        }
        return false;
    }

    // The two log lines of a reading that succeeds; the second is indented and names the Sdfile.1
    // that was read.
    QStringList successLines() const
    {
        return {QStringLiteral("SUCCESS - Finished reading sdfile.1"),
                Indent + QStringLiteral("Path ") + folder.path() + QStringLiteral("/Sdfile.1")};
    }
};

TEST_F(SdFile, KeepsThisServersRowsAndCutsTheirFields)
{
    // Kept: Tank 1, Tank 2, Tank 3, Tank 4 and the space-led line. Dropped: the '#' line, the
    // DC2000 line, the empty line and "Spaced", whose system field starts with spaces. The system
    // name is matched regardless of case, since "regpoll" is kept.
    writeSd({
        QStringLiteral("# \"Comment\":1:C:REGPOLL:3:1:1:1:0:UN:0:0:1:0"),
        QStringLiteral("\"Tank 1\":1:gle_TANK1:REGPOLL:3:1:100:1.5:0.25:UN:0:0:101:0"),
        QStringLiteral("\"Tank 2\":2:GTA_Tank 2:REGPOLL:3:1:102:1:0:IN:0:0::0"),
        QStringLiteral("\"Dc tank\":3:X:DC2000:1:2:3:1:0:UN:0:0:55:0"),
        QString(),
        QStringLiteral("\"Tank 3\":4:A,B,C7:regpoll:3:2:104:2:-1:un:7:8:103:2.5"),
        QStringLiteral("\"Tank 4\":5:X_gle_1:REGPOLL:3:2:106:1:0:DE:0:0:104"),
        QStringLiteral("\"Spaced\":6:S:  REGPOLL:3:2:108:1:0:DE:0:0:105:0"),
        QStringLiteral(" #\"Not a comment\":7:gta_n:REGPOLL:3:2:110:1:0:TA:0:0:106:0"),
    });
    core->ReadSDfile();

    struct Row {
        const char* name;
        int16_t spare2;
        const char* tag;
        const char* system;
        const char* link1;
        const char* link2;
        const char* link3;
        double gain, offset;
        const char* code;
        int16_t spare11, spare12;
        int32_t compId;
        double spare14;
    };
    // Tags lose a leading "gle_" or "GTA_" in any case (" gta_n" gives "n"), and a tag with commas
    // keeps only its part after the last comma. Tank 2's empty field 13 gives the default CompID
    // 10000 plus its row number, 10002.
    const Row expected[] = {
        {"Tank 1", 1, "TANK1", "REGPOLL", "3", "1", "100", 1.5, 0.25, "UN", 0, 0, 101, 0},
        {"Tank 2", 2, "Tank 2", "REGPOLL", "3", "1", "102", 1, 0, "IN", 0, 0, 10002, 0},
        // The tag after the last comma; the system name as written.
        {"Tank 3", 4, "C7", "regpoll", "3", "2", "104", 2, -1, "un", 7, 8, 103, 2.5},
        // "gle_" inside the tag stays; without field 14 the last field stands in.
        {"Tank 4", 5, "X_gle_1", "REGPOLL", "3", "2", "106", 1, 0, "DE", 0, 0, 104, 104},
        // A line starting with a space is no comment.
        {"Not a comment", 7, "n", "REGPOLL", "3", "2", "110", 1, 0, "TA", 0, 0, 106, 0},
    };
    // Rows start at index 1; index 0 is an unused slot, so SDRows has one entry more than
    // SDRowCount and the loop reads SDRows[i + 1].
    ASSERT_EQ(state().SDRowCount, 5);
    ASSERT_EQ(state().SDRows.size(), 6u);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Row& e = expected[i];
        const core::SDRow& r = state().SDRows[i + 1];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(r.Name, QLatin1String(e.name));
        EXPECT_EQ(r.Spare2, e.spare2);
        EXPECT_EQ(r.Tag, QLatin1String(e.tag));
        EXPECT_EQ(r.SystemName, QLatin1String(e.system));
        EXPECT_EQ(r.Link1, QLatin1String(e.link1));
        EXPECT_EQ(r.Link2, QLatin1String(e.link2));
        EXPECT_EQ(r.Link3, QLatin1String(e.link3));
        EXPECT_EQ(r.Gain, e.gain);
        EXPECT_EQ(r.Offset, e.offset);
        EXPECT_EQ(r.DataCode, QLatin1String(e.code));
        EXPECT_EQ(r.Spare11, e.spare11);
        EXPECT_EQ(r.Spare12, e.spare12);
        EXPECT_EQ(r.CompID, e.compId);
        EXPECT_EQ(r.Spare14, e.spare14);
    }

    const QStringList lines = report();
    expectReportHead(lines);
    // One line per kept row, numbered by kept rows only. The ending is the error state because
    // some rows give a CompID and Tank 2 takes a default.
    EXPECT_EQ(lines.mid(4), (QStringList{
                                QStringLiteral("DataRow: 1 - OK!"),
                                QStringLiteral("DataRow: 2 - OK! ASSIGNED DEFAULT COMPID OF 10002"),
                                QStringLiteral("DataRow: 3 - OK!"),
                                QStringLiteral("DataRow: 4 - OK!"),
                                QStringLiteral("DataRow: 5 - OK!"),
                                QStringLiteral("Finished with an error state! Please examine the SDfile!"),
                                QStringLiteral("Probably a missing compID!"),
                            }));
    // Only the two success lines are logged: a default CompID is noted in the report, not in the
    // log.
    EXPECT_EQ(logLines(), successLines());
    // QueryCreate runs once, after the rows are read, and Section is left at "ReadSDfile".
    EXPECT_EQ(side.queryCreateCalls, 1);
    EXPECT_EQ(state().Section, QStringLiteral("ReadSDfile"));
}

TEST_F(SdFile, TwelveFieldRowsAndTrailingColons)
{
    // Fields past the last one read as the last one. Twelve fields put 77 in both CompID and
    // Spare14. A trailing colon makes an empty 13th field, which is both the CompID field and the
    // last one.
    writeSd({
        // Field 13 is beyond the last: field 12 stands in for CompID and field 14.
        QStringLiteral("\"Twelve\":1:A:REGPOLL:3:1:100:1:0:UN:0:77"),
        // An empty field 13: the default CompID, and field 14 empty too.
        QStringLiteral("\"Colon\":2:B:REGPOLL:3:1:102:1:0:UN:0:0:"),
    });
    core->ReadSDfile();
    ASSERT_EQ(state().SDRowCount, 2);
    EXPECT_EQ(state().SDRows[1].CompID, 77);
    EXPECT_EQ(state().SDRows[1].Spare14, 77.0);
    // Row 2 gets the default 10000 + 2, while its empty last field, standing in for field 14,
    // reads as 0.
    EXPECT_EQ(state().SDRows[2].CompID, 10002);
    EXPECT_EQ(state().SDRows[2].Spare14, 0.0);
}

TEST_F(SdFile, EachEndingOfTheReport)
{
    const QString withId = QStringLiteral("\"T\":1:A:REGPOLL:3:1:100:1:0:UN:0:0:7:0");
    const QString withoutId = QStringLiteral("\"T\":1:B:REGPOLL:3:1:100:1:0:UN:0:0::0");
    const QString other = QStringLiteral("\"T\":1:C:SA:3:1:100:1:0:UN:0:0:9:0");
    const struct {
        QStringList file;
        QStringList tail; // the report after "Start!"
    } cases[] = {
        {{withId, withId},
         {QStringLiteral("DataRow: 1 - OK!"), QStringLiteral("DataRow: 2 - OK!"), QStringLiteral("Finished!")}},
        {{withoutId, withoutId},
         {QStringLiteral("DataRow: 1 - OK! ASSIGNED DEFAULT COMPID OF 10001"),
          QStringLiteral("DataRow: 2 - OK! ASSIGNED DEFAULT COMPID OF 10002"),
          QStringLiteral("Finished! reading old SDfile - Assigned default CompIDs to all tanks")}},
        {{withoutId, withId},
         {QStringLiteral("DataRow: 1 - OK! ASSIGNED DEFAULT COMPID OF 10001"), QStringLiteral("DataRow: 2 - OK!"),
          QStringLiteral("Finished with an error state! Please examine the SDfile!"),
          QStringLiteral("Probably a missing compID!")}},
        {{other}, {QStringLiteral("Finished!")}},
    };
    // The same report file is rewritten by every reading.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.join(QLatin1Char('|')).toStdString());
        writeSd(c.file);
        core->ReadSDfile();
        const QStringList lines = report();
        expectReportHead(lines);
        EXPECT_EQ(lines.mid(4), c.tail);
    }
    // The report is UTF-8 text with CR LF line ends and nothing else.
    const QByteArray bytes = readAll(reportPath());
    // A bare LF would make the first count larger than the second, so equal counts mean every LF
    // follows a CR.
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
}

TEST_F(SdFile, ALaterTankWithTheCompIdOfAnEarlierOneIsReported)
{
    // A CompID belongs to the first tag that uses it. A row is reported when its CompID is held by
    // another tag, compared case-sensitively. Later rows of a tag that was already reported, or
    // that already holds a CompID, are not reported again.
    writeSd({
        QStringLiteral("\"T1\":1:T1:REGPOLL:3:1:100:1:0:UN:0:0:101:0"),
        QStringLiteral("\"T1\":1:T1:REGPOLL:3:1:101:1:0:TA:0:0:101:0"), // the same tank
        QStringLiteral("\"T2\":1:T2:REGPOLL:3:1:102:1:0:UN:0:0:101:0"), // another tank: reported
        QStringLiteral("\"T2\":1:T2:REGPOLL:3:1:103:1:0:TA:0:0:101:0"), // its later rows are not
        QStringLiteral("\"t1\":1:t1:REGPOLL:3:1:104:1:0:UN:0:0:101:0"), // tags differ in case: a third tank
        QStringLiteral("\"T3\":1:T3:REGPOLL:3:1:105:1:0:UN:0:0:103:0"),
        QStringLiteral("\"T1\":1:T1:REGPOLL:3:1:106:1:0:IN:0:0:103:0"), // a row of T1: T1 keeps 101
        QStringLiteral("\"T4\":1:T4:REGPOLL:3:1:107:1:0:UN:0:0::0"),    // default 10008
        QStringLiteral("\"T5\":1:T5:REGPOLL:3:1:108:1:0:UN:0:0:10008:0"),
    });
    core->ReadSDfile();
    const QStringList lines = report();
    expectReportHead(lines);
    // Each clash follows the row's OK line and names both tags. A default CompID counts as taken:
    // T4's 10008, given on row 8, clashes with T5's on row 9.
    EXPECT_EQ(lines.mid(4), (QStringList{
                                QStringLiteral("DataRow: 1 - OK!"),
                                QStringLiteral("DataRow: 2 - OK!"),
                                QStringLiteral("DataRow: 3 - OK!"),
                                QStringLiteral("DataRow: 3 - CompID 101 of tank T2 is already the CompID of tank T1!"),
                                QStringLiteral("DataRow: 4 - OK!"),
                                QStringLiteral("DataRow: 5 - OK!"),
                                QStringLiteral("DataRow: 5 - CompID 101 of tank t1 is already the CompID of tank T1!"),
                                QStringLiteral("DataRow: 6 - OK!"),
                                QStringLiteral("DataRow: 7 - OK!"),
                                QStringLiteral("DataRow: 8 - OK! ASSIGNED DEFAULT COMPID OF 10008"),
                                QStringLiteral("DataRow: 9 - OK!"),
                                QStringLiteral("DataRow: 9 - CompID 10008 of tank T5 is already the CompID of tank T4!"),
                                QStringLiteral("Finished with an error state! Please examine the SDfile!"),
                                QStringLiteral("Probably a missing compID!"),
                            }));
    // Clashes also go to the log, prefixed "ReadSDfile - " and written as they occur, so they come
    // before the success lines.
    EXPECT_EQ(logLines(), (QStringList{
                              QStringLiteral("ReadSDfile - DataRow: 3 - CompID 101 of tank T2 is already the CompID of tank T1!"),
                              QStringLiteral("ReadSDfile - DataRow: 5 - CompID 101 of tank t1 is already the CompID of tank T1!"),
                              QStringLiteral("ReadSDfile - DataRow: 9 - CompID 10008 of tank T5 is already the CompID of tank T4!"),
                          }
                           + successLines()));
    // The reading goes on: every row is kept.
    EXPECT_EQ(state().SDRowCount, 9);
    EXPECT_EQ(side.queryCreateCalls, 1);
}

TEST_F(SdFile, AReadingThatKeepsNoRowLeavesNoRowsOfAnEarlierOne)
{
    // Two rows plus the unused slot at index 0 give a size of 3.
    writeSd({QStringLiteral("\"A\":1:A:REGPOLL:3:1:100:1:0:UN:0:0:1:0"),
             QStringLiteral("\"B\":1:B:REGPOLL:3:1:102:1:0:UN:0:0:2:0")});
    core->ReadSDfile();
    ASSERT_EQ(state().SDRows.size(), 3u);

    writeSd({QStringLiteral("\"C\":1:C:REGPOLL:3:1:104:1:0:UN:0:0:3:0")});
    // A new reading drops the rows of the one before, so only C remains, at index 1.
    core->ReadSDfile();
    ASSERT_EQ(state().SDRows.size(), 2u);
    EXPECT_EQ(state().SDRows[1].Name, QStringLiteral("C"));

    // No line for this server: the row list is empty, and QueryCreate still runs.
    writeSd({QStringLiteral("\"D\":1:D:DC2000:3:1:104:1:0:UN:0:0:3:0")});
    core->ReadSDfile();
    EXPECT_EQ(state().SDRowCount, 0);
    EXPECT_EQ(state().SDRows.size(), 1u);
    // QueryCreate runs once per reading, including the one that kept no row.
    EXPECT_EQ(side.queryCreateCalls, 3);
}

TEST_F(SdFile, AFileWithNoLineForThisServerStillBuildsTheQueries)
{
    writeSd({QStringLiteral("# nothing here"), QStringLiteral("\"D\":1:D:DC2000:3:1:104:1:0:UN:0:0:3:0")});
    // What QueryCreate sees when it runs: the reading is complete.
    int rowsSeen = -1;
    // The hook records SDRowCount when QueryCreate runs; it stays -1 if QueryCreate never runs.
    side.onQueryCreate = [&] { rowsSeen = state().SDRowCount; };
    core->ReadSDfile();
    EXPECT_EQ(side.queryCreateCalls, 1);
    // 0 rather than -1 shows QueryCreate ran with the count already set by this reading.
    EXPECT_EQ(rowsSeen, 0);
    EXPECT_TRUE(QFile::exists(reportPath()));
    const QStringList lines = report();
    expectReportHead(lines);
    EXPECT_EQ(lines.mid(4), QStringList{QStringLiteral("Finished!")});
    EXPECT_EQ(logLines(), successLines());
    // An empty reading is not a failure: the process is not ended.
    EXPECT_TRUE(processExitCodes.empty());
}

// A parameter of the separator suite: the name labels the test and german picks the locale.
struct SeparatorCase {
    const char* name;
    bool german;
};

// Short test names in listings.
inline void PrintTo(const SeparatorCase& c, std::ostream* os)
{
    *os << c.name;
}

class SdFileSeparators : public SdFile, public ::testing::WithParamInterface<SeparatorCase> {};

TEST_P(SdFileSeparators, PointAndCommaBothReadAsTheDecimalSeparator)
{
    // Each run uses a locale with a different decimal separator, comma or point, to show that the
    // results below do not depend on it.
    runtime::setUserLocale(GetParam().german ? QLocale(QLocale::German, QLocale::Germany)
                                             : QLocale(QLocale::English, QLocale::UnitedStates));
    // Either mark reads as the decimal point in either locale, and a leading mark works too: ".5"
    // reads as 0.5 and "-1,25" as -1.25.
    writeSd({QStringLiteral("\"A\":1:A:REGPOLL:3:1:100:0.5:-1,25:UN:0:0:1:0"),
             QStringLiteral("\"B\":1:B:REGPOLL:3:1:102:0,5:2.75:UN:0:0:2:0"),
             QStringLiteral("\"C\":1:C:REGPOLL:3:1:104:12:.5:UN:0:0:3:0")});
    core->ReadSDfile();
    // The reading records the locale's separator in state, and the conversions then use it.
    EXPECT_EQ(state().DecimalSeparator, GetParam().german ? QStringLiteral(",") : QStringLiteral("."));
    ASSERT_EQ(state().SDRowCount, 3);
    EXPECT_EQ(state().SDRows[1].Gain, 0.5);
    EXPECT_EQ(state().SDRows[1].Offset, -1.25);
    EXPECT_EQ(state().SDRows[2].Gain, 0.5);
    EXPECT_EQ(state().SDRows[2].Offset, 2.75);
    EXPECT_EQ(state().SDRows[3].Gain, 12.0);
    EXPECT_EQ(state().SDRows[3].Offset, 0.5);

    // Both separators in one number read as no number at all.
    writeSd({QStringLiteral("\"A\":1:A:REGPOLL:3:1:100:1.000,5:0:UN:0:0:1:0")});
    EXPECT_TRUE(readExpectingEnd());
    // A gain with both marks fails with error 13 and ends the process, written as "ReadSDFile -
    // 13, " and the error's standard text.
    EXPECT_EQ(logLines().last(), QStringLiteral("ReadSDFile - 13, ") + runtime::Error::standardText(13));
}

// The third argument names each instance after its param, such as "PointLocale".
INSTANTIATE_TEST_SUITE_P(Core, SdFileSeparators,
                         ::testing::Values(SeparatorCase{"PointLocale", false}, SeparatorCase{"CommaLocale", true}),
                         [](const ::testing::TestParamInfo<SeparatorCase>& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    // When badLine is null, no Sdfile.1 is written at all.
    const char* badLine; // after one good row; null: no Sdfile.1 at all
    int32_t error;
    QStringList dataRows; // the report's DataRow lines
};

// Short test names in listings.
inline void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class SdFileFailures : public SdFile, public ::testing::WithParamInterface<FailureCase> {};

// A reading that fails logs "ReadSDFile - " with the error and ends the
// process; the report keeps what was written before the failure.
TEST_P(SdFileFailures, EndTheProcessWithTheReadSDFileLine)
{
    const FailureCase& c = GetParam();
    const QString good = QStringLiteral("\"Good\":1:G:REGPOLL:3:1:100:1:0:UN:0:0:1:0");
    // The bad line is row 2, between two good rows; the reading stops at it, so the third line is
    // never read.
    if (c.badLine)
        writeSd({good, QLatin1String(c.badLine), good});
    EXPECT_TRUE(readExpectingEnd());
    // Exactly one exit is recorded, and QueryCreate never runs after a failed reading.
    EXPECT_EQ(processExitCodes.size(), 1u);
    EXPECT_EQ(side.queryCreateCalls, 0);
    // The failure line is the only log line: the success lines are not written when the reading
    // fails.
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("ReadSDFile - %1, ").arg(c.error)
                                      + runtime::Error::standardText(c.error)});
    const QStringList lines = report();
    expectReportHead(lines);
    // The report keeps its head and the DataRow lines written before the failure. With no file,
    // only the head is there.
    EXPECT_EQ(lines.mid(4), c.dataRows);
}

INSTANTIATE_TEST_SUITE_P(
    Core, SdFileFailures,
    ::testing::Values(
        // Field 11 is beyond the last: the data code is taken as a number.
        FailureCase{"TenFields", "\"Short\":1:S:REGPOLL:3:1:100:1:0:UN", 13, {QStringLiteral("DataRow: 1 - OK!")}},
        FailureCase{"EmptySpare2", "\"E\"::S:REGPOLL:3:1:100:1:0:UN:0:0:5:0", 13, {QStringLiteral("DataRow: 1 - OK!")}},
        FailureCase{"Spare2BeyondSixteenBits", "\"E\":40000:S:REGPOLL:3:1:100:1:0:UN:0:0:5:0", 6,
                    {QStringLiteral("DataRow: 1 - OK!")}},
        FailureCase{"TextAsCompID", "\"E\":1:S:REGPOLL:3:1:100:1:0:UN:0:0:x5:0", 13, {QStringLiteral("DataRow: 1 - OK!")}},
        // Field 14 fails after the row's report line is written.
        FailureCase{"TextAsSpare14", "\"E\":1:S:REGPOLL:3:1:100:1:0:UN:0:0:5:z", 13,
                    {QStringLiteral("DataRow: 1 - OK!"), QStringLiteral("DataRow: 2 - OK!")}},
        FailureCase{"NoFile", nullptr, 53, {}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(SdFile, AFailingQueryCreateEndsTheProcessToo)
{
    writeSd({QStringLiteral("\"A\":1:A:REGPOLL:3:1:100:1:0:UN:0:0:1:0")});
    // SubscriptOutOfRange is error 9, as the expected log line below shows.
    side.onQueryCreate = [] { runtime::raise(runtime::err::SubscriptOutOfRange); };
    EXPECT_TRUE(readExpectingEnd());
    // The success lines come before the failure line: the reading logs them before QueryCreate
    // runs, and a failure in QueryCreate is logged the same way.
    QStringList expected = successLines();
    expected << QStringLiteral("ReadSDFile - 9, ") + runtime::Error::standardText(9);
    EXPECT_EQ(logLines(), expected);
}

TEST_F(SdFile, TheFailureLineIsLevelTwo)
{
    // At level 1 the failure line, a level-two line, is not logged, though the process is still
    // ended.
    state().DebugLevel = 1;
    EXPECT_TRUE(readExpectingEnd()); // no Sdfile.1
    EXPECT_TRUE(logLines().isEmpty());
}

TEST(SdFileFields, GetFieldCutsAtTheSeparator)
{
    const struct {
        const char* text;
        int16_t n;
        const char* separator;
        const char* field;
    } cases[] = {
        {"a:b:c", 1, ":", "a"},
        {"a:b:c", 2, ":", "b"},
        {"a:b:c", 3, ":", "c"},
        {"a:b:c", 4, ":", "c"}, // beyond the last: the last
        {"a:b:c", 0, ":", "a"},
        {"abc", 3, ":", "abc"},  // no separator: the whole text
        {"a::c", 2, ":", ""},
        {"a:b:", 3, ":", ""},
        {"", 1, ":", ""},
        {" a : b ", 2, ":", " b "}, // no trimming
        {"\"Tank 1\":1:T", 2, "\"", "Tank 1"},
        {"no quote", 2, "\"", "no quote"},
        {"\"open", 2, "\"", "open"},
        {"aXbxc", 2, "x", "c"}, // case-sensitive separator
        {"a--b--c", 3, "--", "c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::Core::GetField(QLatin1String(c.text), c.n, QLatin1String(c.separator)), QLatin1String(c.field))
            << c.text << " field " << c.n;
}

TEST_F(CoreTest, ToLocalDecimalPutsTheLocaleSeparatorAtTheFirstPointOrComma)
{
    const struct {
        bool german;
        const char* text;
        const char* result;
    } cases[] = {
        {false, "0.5", "0.5"},   {false, "0,5", "0.5"},   {false, "12", "12"},       {false, "", ""},
        {false, ",5", ".5"},     {false, "1,5,", "1.5,"}, {false, "1.000,5", "1.000,5."},
        {true, "0.5", "0,5"},    {true, "0,5", "0,5"},    {true, "-1.25", "-1,25"},  {true, "1.000,5", "1.000,5,"},
    };
    for (const auto& c : cases) {
        runtime::setUserLocale(c.german ? QLocale(QLocale::German, QLocale::Germany)
                                        : QLocale(QLocale::English, QLocale::UnitedStates));
        // ToLocalDecimal uses the separator that GetDecimalSeparator stored, so it must be called
        // again after each change of locale.
        core->GetDecimalSeparator();
        EXPECT_EQ(core->ToLocalDecimal(QLatin1String(c.text)), QLatin1String(c.result))
            << c.text << (c.german ? " (comma locale)" : " (point locale)");
    }
}

} // namespace
