// The debug screen of regpollServer: which grid columns the data codes get,
// the grid's layout at every start and restart, and the refresh after a
// cycle (cell texts, formats, colours, the ship-value lines). The last test
// saves a picture of the window for review.
#include "platform/runtime/appinfo.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/process.h"
#include "servers/regpoll/regpoll.h"
#include "tests/harness/pty.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <initializer_list>
#include <iostream>
#include <memory>
#include <utility>

namespace {

using servers::FlexGrid;
using servers::GridCodeCount;
using servers::GridCodes;

// Colours as cellBackColor returns them: LightRed is expected on a slot whose Error is set,
// LightCyan on a level rate the server computes itself, and 0 on a cell with no colour.
constexpr quint32 LightRed = 0x8080FF;
constexpr quint32 LightCyan = 0xFFFF80;

// Slots as start-up and the decoder leave them.
core::MeasuredSlot readSlot(double value, bool error = false)
{
    // Exist is set so the refresh writes the value at all; error true stands for a failed reading
    // and turns the cell LightRed.
    core::MeasuredSlot s;
    s.Value = value;
    s.Exist = true;
    s.Error = error;
    return s;
}

core::MeasuredSlot writtenSlot(double setValue, double value)
{
    // A written quantity keeps Error set and carries the client's SetValue apart from Value; the
    // refresh shows SetValue in the code's "Out" column and leaves the read column empty, as tank
    // 2's 2.5 over 9.9 shows.
    core::MeasuredSlot s = readSlot(value, true);
    s.SetValue = setValue;
    s.Writable = true;
    return s;
}

core::PlainSlot plainSlot(double value, bool writable = false)
{
    // A writable plain slot still shows in its own column: tank 2's pressure of 2 appears in PR as
    // 2.000.
    core::PlainSlot s;
    s.Value = value;
    s.Exist = true;
    s.Writable = writable;
    return s;
}

core::TextSlot textSlot(const char* value)
{
    // Grade labels and tank names are shown as given, with no number formatting.
    core::TextSlot s;
    s.Value = QString::fromLatin1(value);
    s.Exist = true;
    return s;
}

class DebugScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The settings, definition and log files all live in the temporary folder through this
        // override.
        runtime::setProgramFolderOverride(folder.path());
        // A fixed US English locale makes '.' the decimal separator that the expected cell texts
        // use; the ship-value tests switch to German to see ','.
        runtime::setUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        // Nothing here may end the test program.
        runtime::setProcessEndOverride([](int) {});
        server = std::make_unique<regpoll::RegpollServer>();
        // The core's own end of process is counted rather than run.
        server->core.setProcessEnd([this] { ++processEnds; });
    }

    void TearDown() override
    {
        // The server goes first, while the overrides it was built under still hold.
        server.reset();
        runtime::setProcessEndOverride({});
        runtime::setProgramFolderOverride({});
        runtime::resetUserLocale();
    }

    FlexGrid& grid() { return *server->form().mfgOnline; }
    core::TankRecord& tank(int i) { return server->core.tankAt(i); }

    // A tank table as start-up leaves it: element 0 and one tank per (tag, name).
    void useTanks(std::initializer_list<std::pair<const char*, const char*>> tanks)
    {
        auto& state = server->core.state;
        // Element 0 is a placeholder, so tank i sits at index i and in grid row i below the header
        // row.
        state.Tanks = std::vector<core::TankRecord>(1);
        for (const auto& [tag, name] : tanks) {
            core::TankRecord t;
            t.Tag = QString::fromLatin1(tag);
            t.Name = QString::fromLatin1(name);
            state.Tanks->push_back(t);
        }
        // TankCount counts only the real tanks: two pairs give 2, and SetupGrid then makes 3 rows.
        state.TankCount = static_cast<int16_t>(tanks.size());
    }

    void mark(std::initializer_list<const char*> codes)
    {
        for (const char* code : codes)
            server->MarkColumnUsed(QString::fromLatin1(code));
    }

    int columnOf(const char* code) const
    {
        // GridColumns is indexed by a code's table position; an unused code's Column is 0, so
        // cell() of an unused code reads the tag column.
        return server->GridColumns[std::size_t(servers::gridCodeIndex(QString::fromLatin1(code)))].Column;
    }
    QString cell(int row, const char* code) { return grid().textMatrix(row, columnOf(code)); }
    quint32 colour(int row, const char* code) { return grid().cellBackColor(row, columnOf(code)); }

    // The texts of one grid row.
    QStringList rowTexts(int row)
    {
        QStringList texts;
        // The fixed tag and name columns are included, so a row's first two texts are its tag and
        // name.
        for (int c = 0; c < grid().cols(); ++c)
            texts << grid().textMatrix(row, c);
        return texts;
    }

    void writeFile(const QString& name, const QStringList& lines)
    {
        QFile f(folder.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Lines are joined with CR LF and the file ends with one, in the local 8-bit encoding.
        f.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLocal8Bit());
    }

    // A real start (or restart) on a pseudo-terminal at COM7, with the
    // given rows of the tank definition file. The trigger never ticks.
    void start(const QStringList& sdRows, bool showDebugScreen = false)
    {
        // The pty and its COM7 link are made once, so a restart opens the same port again.
        if (!pty) {
            pty = std::make_unique<harness::PtyPair>();
            ASSERT_TRUE(harness::linkPort(folder.path(), 7, pty->slavePath()));
        }
        // As in the other server tests: 9600 baud on COM 7, 8 data bits, 1 stop bit, no parity, a
        // 500 ms time-out and debug level 1; the ninth value turns the debug screen on.
        writeFile(QStringLiteral("regpoll.ini"),
                  {QStringLiteral("# regpollServer settings"), QStringLiteral("9600"), QStringLiteral("7"),
                   QStringLiteral("8"), QStringLiteral("1"), QStringLiteral("N"), QStringLiteral("500"),
                   QStringLiteral("0"), QStringLiteral("1"), showDebugScreen ? QStringLiteral("True") : QStringLiteral("False"),
                   QStringLiteral("False"), QStringLiteral("50"), QStringLiteral("False"), QStringLiteral("False"),
                   QStringLiteral("False"), QStringLiteral("False")});
        writeFile(QStringLiteral("Sdfile.1"), sdRows);
        server->CommunicationInitialize();
        // An error during start-up fails the test with the server's own description.
        ASSERT_FALSE(server->core.state.OnlineError) << server->core.state.OnlineErrorDescription.toStdString();
    }

    QStringList logLines() const
    {
        QFile f(server->core.logFilePath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // SkipEmptyParts drops the empty piece after the final CR LF.
        return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    QTemporaryDir folder;
    std::unique_ptr<harness::PtyPair> pty;
    std::unique_ptr<regpoll::RegpollServer> server;
    int processEnds = 0;
};

// --- columns ----------------------------------------------------------------

TEST_F(DebugScreen, EachCodeMarksItsOwnColumnAndShipCodesTheInnageColumns)
{
    // Upper-case ship codes mark the innage column IN, lower-case ones the column in; ullage and
    // other quantity codes mark their own.
    const struct {
        const char* code;
        const char* marks; // nullptr: no column at all
    } cases[] = {
        {"UN", "UN"}, {"UC", "UC"}, {"TN", "TN"}, {"GL", "GL"}, {"un", "un"}, {"ta", "ta"}, {"lr", "lr"}, {"vp", "vp"},
        {"DA", "IN"}, {"DF", "IN"}, {"TR", "IN"}, {"HE", "IN"}, {"GM", "IN"}, {"BM", "IN"}, {"SF", "IN"},
        {"da", "in"}, {"dp", "in"}, {"sf", "in"},
        // Codes compare exactly; codes without a column mark nothing.
        {"Un", nullptr}, {"Da", nullptr}, {"gl", nullptr}, {"tn", nullptr}, {"WC", nullptr}, {"XX", nullptr}, {"", nullptr},
    };
    for (const auto& c : cases) {
        // GridColumns is cleared per case, so each case sees only what its one code marks.
        server->GridColumns = {};
        server->MarkColumnUsed(QString::fromLatin1(c.code));
        for (int i = 0; i < GridCodeCount; ++i) {
            // With marks null, no column is expected to be Used.
            const bool expected = c.marks && QLatin1String(GridCodes[std::size_t(i)]) == QLatin1String(c.marks);
            EXPECT_EQ(server->GridColumns[std::size_t(i)].Used, expected) << c.code << " / " << GridCodes[std::size_t(i)];
        }
    }
}

TEST_F(DebugScreen, SetColumnsNumbersTheUsedCodesInTableOrder)
{
    // Marking order, repeats (UN twice) and case-pairs (VP and vp) do not change the numbering,
    // which follows the table.
    mark({"vp", "DE", "UN", "lr", "VP", "UN"});
    grid().setCols(50); // as the grid set-up makes room first
    int32_t count = -1;
    // count starts at -1 to show that SetColumns sets it: 7 is the two fixed columns plus the five
    // distinct codes, numbered 2 to 6.
    ASSERT_TRUE(server->SetColumns(count));
    EXPECT_EQ(count, 7);
    EXPECT_EQ(columnOf("UN"), 2);
    EXPECT_EQ(columnOf("DE"), 3);
    EXPECT_EQ(columnOf("VP"), 4);
    EXPECT_EQ(columnOf("lr"), 5);
    EXPECT_EQ(columnOf("vp"), 6);
    EXPECT_EQ(columnOf("IN"), 0); // unused codes have no column
    // The five data headers sit in columns 2 to 6, after the tag and name.
    const QStringList headers = rowTexts(0).mid(2, 5);
    EXPECT_EQ(headers, (QStringList{QStringLiteral("Ullage"), QStringLiteral("Density"), QStringLiteral("V Pcnt"),
                                    QStringLiteral("Lvl Rate Out"), QStringLiteral("V Pcnt Out")}));
}

TEST_F(DebugScreen, EveryCodeHasItsHeader)
{
    // With every code marked, SetupGrid gives two fixed columns plus one per code.
    for (const char* code : GridCodes)
        server->MarkColumnUsed(QString::fromLatin1(code));
    server->SetupGrid();
    ASSERT_EQ(grid().cols(), 34);
    const QStringList headers = rowTexts(0);
    EXPECT_EQ(headers.mid(2, 4), (QStringList{QStringLiteral("Ullage"), QStringLiteral("C. Ull"),
                                              QStringLiteral("Innage"), QStringLiteral("C. Inn")}));
    // Headers need not repeat the code: TN is headed IFName.
    EXPECT_EQ(headers[columnOf("TN")], QStringLiteral("IFName"));
    EXPECT_EQ(headers[columnOf("un")], QStringLiteral("Ullage Out"));
    EXPECT_EQ(headers[columnOf("ta")], QStringLiteral("Temp Avg Out"));
    EXPECT_EQ(headers[33], QStringLiteral("V Pcnt Out"));
}

TEST_F(DebugScreen, SetupGridMakesOneRowPerTankWithFixedTagAndNameColumns)
{
    // The longer tag and the longer name sit in different rows, so each fixed column must fit its
    // own widest text.
    useTanks({{"T1", "Port wing tank"}, {"LONGERTAG", "FP"}});
    mark({"UN", "DE"});
    server->SetupGrid();

    // Rows are one header plus TankCount; columns are two fixed plus the two marked codes.
    EXPECT_EQ(grid().rows(), 3);
    EXPECT_EQ(grid().cols(), 4);
    EXPECT_EQ(grid().fixedRows(), 1);
    EXPECT_EQ(grid().fixedCols(), 2);
    EXPECT_EQ(rowTexts(0), (QStringList{QString(), QString(), QStringLiteral("Ullage"), QStringLiteral("Density")}));
    EXPECT_EQ(rowTexts(1), (QStringList{QStringLiteral("T1"), QStringLiteral("Port wing tank"), QString(), QString()}));
    EXPECT_EQ(rowTexts(2), (QStringList{QStringLiteral("LONGERTAG"), QStringLiteral("FP"), QString(), QString()}));

    // Tag and name columns fit their widest texts; data columns are 800 twips.
    EXPECT_EQ(grid().colWidthTwips(0), grid().textWidthTwips(QStringLiteral("LONGERTAG")) + 100);
    // Fixed columns are their widest text plus 100 twips; data columns stay at 800 whatever they
    // hold.
    EXPECT_EQ(grid().colWidthTwips(1), grid().textWidthTwips(QStringLiteral("Port wing tank")) + 100);
    EXPECT_EQ(grid().colWidthTwips(2), 800);
    EXPECT_EQ(grid().colWidthTwips(3), 800);
    // Name cells cannot be selected and are left-aligned.
    EXPECT_FALSE(grid().item(1, 1)->flags() & Qt::ItemIsSelectable);
    EXPECT_TRUE(grid().item(1, 1)->textAlignment() & Qt::AlignLeft);
}

TEST_F(DebugScreen, AFailedHeaderRowIsLoggedAndLeavesTheGridAsItWas)
{
    // Level 1 and an open log let the failures be written.
    server->core.state.DebugLevel = 1;
    server->core.OpenLogFile();
    useTanks({{"T1", "One"}});
    mark({"UN"});
    // With no rows, writing the header row fails.
    grid().setRows(0); // no header row to write into

    int32_t count = 0;
    EXPECT_FALSE(server->SetColumns(count));
    server->SetupGrid();
    EXPECT_EQ(grid().rows(), 0);
    // 50 is the room SetupGrid makes before numbering the columns; the failure leaves the grid
    // there, with no rows added.
    EXPECT_EQ(grid().cols(), 50);

    const QStringList lines = logLines();
    // One line from the direct SetColumns call and one from the call within SetupGrid, each naming
    // error 9.
    ASSERT_EQ(lines.size(), 2);
    for (const QString& line : lines)
        EXPECT_TRUE(line.endsWith(QStringLiteral(" : SetColumns - 9, Subscript out of range"))) << line.toStdString();
}

// The columns come from the rows of the tank definition file at every start;
// a restart adds columns but never drops one.
TEST_F(DebugScreen, StartsBuildTheColumnsFromTheDefinitionRows)
{
    // Tank 1 has an ullage and a density row and tank 2 an ullage row, giving the Ullage and
    // Density columns.
    start({QStringLiteral("\"Tank 1\":1:T1:REGPOLL:3:1:100:1:0:UN:0:0:101:0"),
           QStringLiteral("\"Tank 1\":1:T1:REGPOLL:3:1:101:1:0:DE:0:0:101:0"),
           QStringLiteral("\"Tank 2\":2:T2:REGPOLL:3:1:102:1:0:UN:0:0:102:0")});
    EXPECT_EQ(rowTexts(0), (QStringList{QString(), QString(), QStringLiteral("Ullage"), QStringLiteral("Density")}));
    EXPECT_EQ(rowTexts(1).mid(0, 2), (QStringList{QStringLiteral("T1"), QStringLiteral("Tank 1")}));
    EXPECT_EQ(rowTexts(2).mid(0, 2), (QStringList{QStringLiteral("T2"), QStringLiteral("Tank 2")}));
    EXPECT_EQ(grid().rows(), 3);

    // A restart with a definition that no longer has density rows.
    start({QStringLiteral("\"Tank 1\":1:T1:REGPOLL:3:1:100:1:0:UN:0:0:101:0"),
           QStringLiteral("\"Tank 1\":1:T1:REGPOLL:3:1:104:1:0:TA:0:0:101:0")});
    // Density stays though no DE row remains; Temp Avg is added after it in table order.
    EXPECT_EQ(rowTexts(0), (QStringList{QString(), QString(), QStringLiteral("Ullage"), QStringLiteral("Density"),
                                        QStringLiteral("Temp Avg")}));
    // Rows follow the new definition: one tank gives two rows.
    EXPECT_EQ(grid().rows(), 2);

    tank(1).Ullage.Value = 4.5;
    tank(1).TempAverage.Value = 20.0;
    server->UpdateDebugScreen();
    // Ullage is shown with three decimals and average temperature with two.
    EXPECT_EQ(cell(1, "UN"), QStringLiteral("4.500"));
    EXPECT_EQ(cell(1, "TA"), QStringLiteral("20.00"));
    EXPECT_EQ(cell(1, "DE"), QString()); // kept, but nothing written into it
}

// --- refresh ----------------------------------------------------------------

TEST_F(DebugScreen, RefreshWritesFormattedValuesAndColoursTheCells)
{
    useTanks({{"T1", "Port tank"}, {"T2", "Stbd tank"}});
    // Lower-case codes add the "Out" columns for written values next to the read ones.
    mark({"UN", "un", "PR", "DE", "TA", "ta", "LR", "lr", "VP", "UH", "GL", "TN"});
    server->SetupGrid();

    core::TankRecord& t1 = tank(1);
    t1.Ullage = readSlot(1.23456, true);
    t1.Pressure = plainSlot(1.5);
    t1.Density = readSlot(0.8761);
    t1.TempAverage = readSlot(21.456);
    t1.LevelRate = plainSlot(-0.0123);
    t1.ComputeLevelRate = true;
    t1.Percent = readSlot(42.24);
    t1.UllageLimit = plainSlot(12.3);
    t1.Gradelabel = textSlot("Crude 1.5");
    t1.TanknameSaab = textSlot("1P");
    t1.Volume = readSlot(100); // no "VO" row: no column

    // Tank 2 writes its ullage, average temperature and level rate; its
    // density slot does not exist.
    core::TankRecord& t2 = tank(2);
    // Ullage and average temperature of tank 2 are written ones, so only their "Out" columns carry
    // text.
    t2.Ullage = writtenSlot(2.5, 9.9);
    t2.TempAverage = writtenSlot(15, 3);
    t2.LevelRate = plainSlot(3, true);
    t2.Pressure = plainSlot(2, true);
    t2.Density.Value = 1.025;

    server->UpdateDebugScreen();
    // The grid ends the refresh with updates enabled.
    EXPECT_TRUE(grid().updatesEnabled());

    const struct {
        int row;
        const char* code;
        const char* text;
        quint32 colour;
    } cases[] = {
        {1, "UN", "1.235", LightRed},
        {1, "un", "", 0},
        {1, "PR", "1.500", 0},
        {1, "DE", "0.876", 0},
        {1, "TA", "21.46", 0},
        {1, "LR", "-0.01", LightCyan},
        {1, "VP", "42.2", 0},
        {1, "UH", "12.30", 0},
        {1, "GL", "Crude 1.5", 0},
        {1, "TN", "1P", 0},
        // Written quantities show what the client wrote, in the "Out" column.
        {2, "UN", "", 0},
        {2, "un", "2.500", 0},
        {2, "TA", "", 0},
        {2, "ta", "15.00", 0},
        {2, "LR", "", 0},
        {2, "lr", "3.00", 0},
        {2, "PR", "2.000", 0},
        {2, "DE", "", 0}, // no such slot
    };
    // Formats by quantity: 1.23456 shows as 1.235, 21.456 as 21.46, -0.0123 as -0.01, 42.24 as
    // 42.2 and 0.8761 as 0.876; tank 1's un stays empty because nothing was written.
    for (const auto& c : cases) {
        EXPECT_EQ(cell(c.row, c.code), QString::fromLatin1(c.text)) << c.row << ' ' << c.code;
        EXPECT_EQ(colour(c.row, c.code), c.colour) << c.row << ' ' << c.code;
    }
    EXPECT_EQ(rowTexts(1).mid(0, 2), (QStringList{QStringLiteral("T1"), QStringLiteral("Port tank")}));
    // Two fixed columns plus the twelve marked codes; Volume gets none.
    EXPECT_EQ(grid().cols(), 14);

    // The next good reply, and a level rate no longer computed.
    t1.Ullage.Error = false;
    // 0.0004 rounds to 0.000; clearing Error removes the red, and ComputeLevelRate false removes
    // the cyan from the level rate.
    t1.Ullage.Value = 0.0004;
    t1.ComputeLevelRate = false;
    server->UpdateDebugScreen();
    EXPECT_EQ(cell(1, "UN"), QStringLiteral("0.000"));
    EXPECT_EQ(colour(1, "UN"), 0u);
    EXPECT_EQ(colour(1, "LR"), 0u);
}

TEST_F(DebugScreen, LimitsFillBothLimitColumnsThatExist)
{
    useTanks({{"T1", "One"}});
    // UH takes the ullage limit, while IH and IL both show the one innage limit.
    mark({"UH", "IH", "IL"});
    server->SetupGrid();
    tank(1).UllageLimit = plainSlot(18.0);
    tank(1).InnageLimit = plainSlot(1.255);
    server->UpdateDebugScreen();
    // 18.0 shows as 18.00 and 1.255 as 1.26 in both innage limit columns.
    EXPECT_EQ(rowTexts(1), (QStringList{QStringLiteral("T1"), QStringLiteral("One"), QStringLiteral("18.00"),
                                        QStringLiteral("1.26"), QStringLiteral("1.26")}));
}

// --- ship values --------------------------------------------------------------

QString shipText(const QStringList& lines)
{
    // toPlainText gives each CR LF as one '\n', the last line included, so the expected text ends
    // with a line break too.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

TEST_F(DebugScreen, ShipValuesNeverSetShowZeroInTheUsersLocale)
{
    // NoValue in every incoming and outgoing slot is shown as 0.
    for (auto* values : {&server->core.state.ShipValuesIn, &server->core.state.ShipValuesOut})
        for (core::ShipValue& v : values->values)
            v.Value = core::NoValue;

    // Nine lines in this order: draughts, trim, list and GM with two decimals, BM and SF with
    // none, each with its outgoing value in brackets.
    const QStringList english{
        QStringLiteral("Draught Fwd 0.00 (0.00)"), QStringLiteral("Draught Aft 0.00 (0.00)"),
        QStringLiteral("Draught Stb 0.00 (0.00)"), QStringLiteral("Draught Port 0.00 (0.00)"),
        QStringLiteral("Trim 0.00 (0.00)"),        QStringLiteral("List 0.00 (0.00)"),
        QStringLiteral("GM 0.00 (0.00)"),          QStringLiteral("BM 0 (0)"),
        QStringLiteral("SF 0 (0)"),
    };
    server->UpdateDebugScreen();
    // The text box shows each CR LF as one line break.
    EXPECT_EQ(server->form().txtSD->toPlainText(), shipText(english));

    runtime::setUserLocale(QLocale(QLocale::German, QLocale::Germany));
    server->UpdateDebugScreen();
    // Every '.' in the expected text becomes ',' under the German locale.
    EXPECT_EQ(server->form().txtSD->toPlainText(), shipText(english).replace(QLatin1Char('.'), QLatin1Char(',')));
}

TEST_F(DebugScreen, ShipValuesShowIncomingAndOutgoingSideBySide)
{
    using core::Ship;
    auto& in = server->core.state.ShipValuesIn;
    auto& out = server->core.state.ShipValuesOut;
    for (auto* values : {&in, &out})
        for (core::ShipValue& v : values->values)
            v.Value = core::NoValue;
    // Incoming 5.456 shows as 5.46 and outgoing 6 as 6.00.
    in[Ship::DraftFore].Value = 5.456;
    out[Ship::DraftFore].Value = 6;
    in[Ship::Trim].Value = -0.5;
    in[Ship::GM].Value = 1.234;
    // Incoming BM and SF show all their decimals; outgoing ones are rounded to whole numbers, so
    // 98765.4 shows as 98765 and 250.5 as 251.
    in[Ship::MaxBM].Value = 12345.678;
    out[Ship::MaxBM].Value = 98765.4;
    in[Ship::MaxSF].Value = -250.5;
    out[Ship::MaxSF].Value = 250.5;
    in[Ship::TotalRate].Value = 777; // not shown

    server->UpdateDebugScreen();
    const QStringList lines = server->form().txtSD->toPlainText().split(QLatin1Char('\n'));
    // Nine lines plus the empty piece after the trailing line break.
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0], QStringLiteral("Draught Fwd 5.46 (6.00)"));
    EXPECT_EQ(lines[4], QStringLiteral("Trim -0.50 (0.00)"));
    EXPECT_EQ(lines[6], QStringLiteral("GM 1.23 (0.00)"));
    EXPECT_EQ(lines[7], QStringLiteral("BM 12345.678 (98765)"));
    EXPECT_EQ(lines[8], QStringLiteral("SF -250.5 (251)"));

    runtime::setUserLocale(QLocale(QLocale::German, QLocale::Germany));
    server->UpdateDebugScreen();
    // The incoming 12345.678 keeps its three decimals with ',' as the separator.
    EXPECT_EQ(server->form().txtSD->toPlainText().split(QLatin1Char('\n'))[7], QStringLiteral("BM 12345,678 (98765)"));
}

// --- picture for review ---------------------------------------------------------

TEST_F(DebugScreen, SavesAPictureOfTheDebugScreen)
{
    // Three tanks, a draught row and a write row for the fore peak, with the debug screen turned
    // on so the window is shown.
    start({QStringLiteral("\"No. 1 Cargo Tank P\":1:1P:REGPOLL:3:1:100:1:0:UN:0:0:101:0"),
           QStringLiteral("\"No. 1 Cargo Tank P\":1:1P:REGPOLL:3:1:101:1:0:TA:0:0:101:0"),
           QStringLiteral("\"No. 1 Cargo Tank P\":1:1P:REGPOLL:3:1:102:1:0:DE:0:0:101:0"),
           QStringLiteral("\"No. 1 Cargo Tank S\":2:1S:REGPOLL:3:1:103:1:0:UN:0:0:102:0"),
           QStringLiteral("\"No. 1 Cargo Tank S\":2:1S:REGPOLL:3:1:104:1:0:TA:0:0:102:0"),
           QStringLiteral("\"No. 1 Cargo Tank P\":1:1P:REGPOLL:3:1:107:1:0:WE:0:0:101:0"),
           QStringLiteral("\"No. 1 Cargo Tank S\":2:1S:REGPOLL:3:1:108:1:0:WE:0:0:102:0"),
           QStringLiteral("\"No. 1 Cargo Tank S\":2:1S:REGPOLL:3:1:109:1:0:LR:0:0:102:0"),
           QStringLiteral("\"Fore Peak\":3:FP:REGPOLL:3:1:105:1:0:UN:0:0:103:0"),
           QStringLiteral("\"Draught fore\":4:DF:REGPOLL:3:1:106:1:0:DF:0:0:104:0"),
           QStringLiteral("\"Fore Peak\":3:FP:REGPOLL:16:1:200:1:0:un:0:0:103:0")},
          true);
    core::TankRecord& p = tank(1);
    p.Ullage.Value = 3.214;
    p.TempAverage.Value = 24.5;
    p.Density.Value = 0.8542;
    p.LevelRate.Value = 0.12;
    tank(2).Ullage.Value = 7.9;
    // Tank 2's ullage error turns its cell LightRed in the picture.
    tank(2).Ullage.Error = true;
    tank(2).TempAverage.Value = 23.25;
    p.Weight.Value = 12345.67;
    p.Weight.Error = false;
    tank(2).Weight.Value = 8120.5;
    tank(2).LevelRate.Value = -0.35;
    // A SetValue on the fore peak fills its un column, the one its write row marks.
    tank(3).Ullage.SetValue = 1.75;
    server->core.state.ShipValuesIn[core::Ship::DraftFore].Value = 8.42;
    server->form().txtQuery->setText(QStringLiteral("01 03 00 64 00 07 04 17"));
    server->form().setVerify(QStringLiteral("Reply is OK"));
    server->UpdateDebugScreen();

    servers::OnlineWindow& w = server->form();
    ASSERT_TRUE(w.isVisible());
    // The window is grabbed as drawn on the offscreen platform, without a display.
    const QPixmap picture = w.grab();
    // The picture is saved next to the test program.
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/debug_screen.png");
    ASSERT_TRUE(picture.save(path, "PNG"));
    std::cout << "[ picture  ] debug screen saved to " << path.toStdString() << std::endl;
    // The path goes into the test's recorded properties so reports can find the picture.
    RecordProperty("picture", path.toStdString());
    // Reading the file back shows it was written whole, at the grabbed size.
    const QImage saved(path);
    EXPECT_EQ(saved.size(), picture.size());
    // The title is the program name, then major.minor.revision in brackets, then "debug screen".
    EXPECT_EQ(w.windowTitle(), QStringLiteral("%1 (%2.%3.%4) debug screen")
                                   .arg(runtime::appInfo().exeName)
                                   .arg(runtime::appInfo().major)
                                   .arg(runtime::appInfo().minor)
                                   .arg(runtime::appInfo().revision));
}

} // namespace
