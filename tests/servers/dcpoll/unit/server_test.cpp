// dcpollServer's requests, set-up, decoding and write fields on its tables.
#include "dcpoll_fixture.h"

#include <QStandardPaths>

using namespace dcpoll_test;

namespace {

// Rows join one query while the request text stays the same and each tank number is the previous
// one plus one. Here tank 5 follows a request-23 row and tank 7 skips 6, so each opens a new
// query, giving six in all.
TEST_F(Dcpoll, RowsJoinRequestsByRequestTextAndNextTank)
{
    build({dc("T1", "UN", "22", "1"), dc("T2", "UN", "22", "2"), dc("T3", "vo", "22", "3"), dc("T4", "UN", "23", "4"),
           dc("T5", "UN", "22", "5"), dc("T6", "UN", "22", "7"), dc("T7", "we", "24", "1"), dc("T8", "we", "24", "2"),
           dc("S", "TR", "28", "9"), dc("S", "HE", "28", "10")});
    ASSERT_EQ(server->questions.QueryCount, 6);
    EXPECT_EQ(query(1).RowCount, 3); // the lower-case code joins the read request
    // The body holds length 013, first tank 001 and last tank 003; framed adds the blank, the
    // checksum and CR LF.
    EXPECT_EQ(query(1).Question, framed("$22 013001003"));
    EXPECT_EQ(query(2).Question, framed("$23 013004004"));
    EXPECT_EQ(query(3).Question, framed("$22 013005005"));
    EXPECT_EQ(query(4).Question, framed("$22 013007007"));
    EXPECT_TRUE(query(5).Question.isEmpty());
    // A lower-case code makes request 24 a write: it has no question, and its length field counts
    // 13 plus 8 per row, 13 + 8 x 2 = 29.
    EXPECT_EQ(query(5).SendHeader, QByteArray("$24 029001002"));
    EXPECT_EQ(query(6).Question, framed("$28 013001001"));
    // The two S rows are the ninth and tenth of the list, so the query's first row, counted from
    // 1, is 9.
    EXPECT_EQ(server->questions.QueryFirstRow[6], 9);
    // Only read queries are listed, each after its query number, so number 5 is missing here.
    EXPECT_EQ(asked(), shown(QStringLiteral("1: ") + QString::fromLatin1(query(1).Question) + QStringLiteral("2: ")
                           + QString::fromLatin1(query(2).Question) + QStringLiteral("3: ") + QString::fromLatin1(query(3).Question)
                           + QStringLiteral("4: ") + QString::fromLatin1(query(4).Question) + QStringLiteral("6: ")
                           + QString::fromLatin1(query(6).Question)));
    EXPECT_EQ(sendList(), shown(QStringLiteral("5: $24 029001002\r\n")));
    // Nine, one for each distinct tag; the two S rows share one tank.
    EXPECT_EQ(state().TankCount, 9);
}

TEST_F(Dcpoll, RequestsThatWouldShiftTheFrameAreNotPolled)
{
    const qsizetype mark = logMark();
    // A four-digit tank, a three-character request and a negative tank each break the fixed
    // positions of a frame. The differing request text or tank number puts each in a query of its
    // own.
    build({dc("T1", "UN", "22", "1000"), dc("T2", "UN", "022", "1"), dc("T3", "UN", "22", "-1"), dc("T4", "UN", "23", "5")});
    ASSERT_EQ(server->questions.QueryCount, 4);
    for (int q = 1; q <= 3; ++q) {
        EXPECT_TRUE(query(q).Question.isEmpty());
        EXPECT_TRUE(query(q).SendHeader.isEmpty());
        // Nothing is polled for these rows, so they keep the error set at start-up.
        EXPECT_EQ(tank(q).Ullage.ErrorDesc, QStringLiteral("Startup"));
    }
    EXPECT_EQ(query(4).Question, framed("$23 013005005"));
    const QStringList log = logSince(mark).filter(QStringLiteral("does not fit a DC2000 frame"));
    ASSERT_EQ(log.size(), 3);
    // The log gets one line per refused row, naming it by its place counted from 1 and by
    // tag:code.
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("QueryCreate - row 1 (T1:UN): request '22' from tank 1000")));
}

// A frame carries at most 123 fields; request 28's question asks one record
// whatever its rows, so only its write frame counts them.
TEST_F(Dcpoll, MoreRowsThanAFrameCarriesAreNotPolledSaveARequest28Read)
{
    std::vector<std::string> numbers;
    for (int t = 1; t <= 124; ++t)
        numbers.push_back(std::to_string(t));
    std::vector<Row> rows;
    for (const char* request : {"22", "28", "29"})
        for (int t = 0; t < (std::string(request) == "29" ? 123 : 124); ++t)
            rows.push_back(dc("T", std::string(request) == "28" && t == 0 ? "TR" : "UN", request, numbers[std::size_t(t)].c_str()));
    // The 124 write rows of request 28 follow tank 124 of the read rows, which is not the tank
    // before 1, so they form a fourth query.
    rows.push_back(dc("W", "tr", "28", "1"));
    for (int t = 1; t < 124; ++t)
        rows.push_back(dc("W", "tr", "28", numbers[std::size_t(t)].c_str()));
    const qsizetype mark = logMark();
    build(rows);
    ASSERT_EQ(server->questions.QueryCount, 4);
    // The request-22 read with 124 rows is refused, while the request-28 read still asks for its
    // one record.
    EXPECT_TRUE(query(1).Question.isEmpty());
    EXPECT_EQ(query(2).Question, framed("$28 013001001"));
    EXPECT_EQ(query(3).Question, framed("$29 013001123"));
    EXPECT_TRUE(query(4).SendHeader.isEmpty());
    // The two refusals are the 22 read and the 28 write, both at 124 rows.
    EXPECT_EQ(logSince(mark).filter(QStringLiteral("with 124 rows does not fit a DC2000 frame")).size(), 2);
}

TEST_F(Dcpoll, NoRowsGiveAServerWithoutTanks)
{
    build({});
    EXPECT_EQ(server->questions.QueryCount, 0);
    EXPECT_EQ(state().TankCount, 0);
}

TEST_F(Dcpoll, SetUpByDataCode)
{
    // T1 has two rows, so tank 1 gets both the read Ullage and the writable Volume. An upper-case
    // code sets a value up as existing and in "Startup" error, a lower-case one as writable.
    build({dc("T1", "UN", "22", "1", 0.5, 1.0), dc("T1", "vo", "24", "1"), dc("T2", "LR", "22", "2"), dc("T3", "un", "22", "3"),
           dc("T4", "df", "25", "1"), dc("T5", "TR", "28", "1")});
    EXPECT_TRUE(tank(1).Ullage.Exist);
    EXPECT_TRUE(tank(1).Ullage.Error);
    EXPECT_EQ(tank(1).Ullage.ErrorDesc, QStringLiteral("Startup"));
    EXPECT_EQ(tank(1).Ullage.Gain, 0.5);
    EXPECT_TRUE(tank(1).Volume.Writable);
    EXPECT_FALSE(tank(1).Volume.Error);
    EXPECT_TRUE(tank(1).ComputeLevelRate); // every tank takes part in the level-rate filter
    EXPECT_TRUE(tank(1).LevelRate.Exist);
    EXPECT_FALSE(tank(2).ComputeLevelRate); // unless the DC2000 sends its rate
    EXPECT_FALSE(tank(3).Ullage.Exist);     // "un" sets up nothing
    // A lower-case ship code: writable out value, the Innage in error as well.
    EXPECT_TRUE(state().ShipValuesOut[core::Ship::DraftFore].Writable);
    EXPECT_TRUE(tank(4).Innage.Writable);
    EXPECT_TRUE(tank(4).Innage.Error);
    EXPECT_EQ(tank(4).Innage.ErrorDesc, QStringLiteral("Startup"));
    EXPECT_TRUE(state().ShipValuesIn[core::Ship::Trim].Exist);
    // The TR row belongs to T5, the fifth tank, so Trim points at tank index 5.
    EXPECT_EQ(state().ShipValuesIn[core::Ship::Trim].TankIndex, 5);
}

TEST_F(Dcpoll, EighteenthSettingsLineSetsSevenCharFields)
{
    // Seventeen settings lines; the eighteenth is appended below.
    QStringList lines = {"9600", "1", "8", "1", "N", "1000", "1000", "1", "False", "False", "10", "False", "False", "False",
                         "False", "2", "3"};
    auto read = [&] {
        writeFile(QStringLiteral("norcontrol.ini"), (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
        // The read is reset before each call so that each case starts from false.
        server->SevenCharFields = false; // what the start does before the settings are read
        server->ReadOnlineIni(QStringLiteral("norcontrol.ini"), 18);
        return server->SevenCharFields;
    };
    EXPECT_FALSE(read());
    lines << QStringLiteral("False");
    // Having an eighteenth line turns seven-character fields on, whatever it holds: "False" and an
    // empty line both do.
    EXPECT_TRUE(read());
    lines.last() = QString();
    EXPECT_TRUE(read());
}

class DcpollDecode : public Dcpoll {
protected:
    void SetUp() override
    {
        Dcpoll::SetUp();
        // Query 1 is request 22 for tanks 1-4, query 2 is request 23, query 3 is request 28 with
        // three rows, and query 4 is request 21. Tanks A, S and R are numbered 5, 6 and 7.
        build({dc("T1", "UN", "22", "1", 2.0, 1.0), dc("T2", "IN", "22", "2"), dc("T3", "TO", "22", "3"), dc("T4", "vr", "22", "4"),
               dc("A", "UN", "23", "1"), dc("S", "TR", "28", "1"), dc("S", "HE", "28", "2"), dc("S", "GM", "28", "3"),
               dc("R", "UN", "21", "1")});
        ask(1);
    }
    // Four eight-character fields, one for each row of query 1.
    static QByteArray goodFields() { return "   1.500  12.345    -250   3.000"; }
};

TEST_F(DcpollDecode, GoodReplyStoresEveryRow)
{
    decode(replyTo(query(1).Question, goodFields()));
    EXPECT_EQ(verify(), QStringLiteral("Reply is OK"));
    EXPECT_DOUBLE_EQ(tank(1).Ullage.Value, 4.0); // 1.5 x 2 + 1
    EXPECT_FALSE(tank(1).Ullage.Error);
    // A good reply clears the error flag but leaves the text set at start-up.
    EXPECT_EQ(tank(1).Ullage.ErrorDesc, QStringLiteral("Startup"));
    EXPECT_GT(tank(1).SampleTime, 0);
    EXPECT_DOUBLE_EQ(tank(2).Innage.Value, 12.345);
    EXPECT_DOUBLE_EQ(state().ShipValuesIn[core::Ship::TotalRate].Value, -250);
    EXPECT_DOUBLE_EQ(tank(4).VolumeRate.Value, 3.0);
}

TEST_F(DcpollDecode, RefusedRepliesAndTimeOutsMarkEveryRowStoredShipValuesIncluded)
{
    QByteArray badSum = replyTo(query(1).Question, goodFields());
    // The checksum is two characters before CR LF, so this spoils the checksum alone.
    badSum[badSum.size() - 3] = 'x';
    struct Case {
        const char* name;
        QByteArray reply;
        bool timedOut;
        const char* text;
    };
    const Case cases[] = {
        {"time-out", "$22 0", true, "Timeout for "},
        {"too short for its length field", "$2", false, "Wrong message length "},
        // 19 characters whose length field, sum and tank range agree.
        {"shorter than a frame", "$22 012001004" + servers::charSum("$22 012001004") + "\r\n", false,
         "Wrong message length "},
        {"checksum", badSum, false, "Checksum is WRONG "},
        {"error byte", framed("$22E045001004" + goodFields()), false, "Error byte in received message "},
        {"other tanks", framed("$22 045001005" + goodFields()), false, "Wrong first or last tank number received "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good reply first stores values and clears the flags, so each case shows what the
        // refused reply itself marks.
        decode(replyTo(query(1).Question, goodFields()));
        decode(c.reply, c.timedOut);
        const QString text = QString::fromLatin1(c.text);
        // Each marked text is the check's text followed by the row's tag:code.
        EXPECT_EQ(tank(1).Ullage.ErrorDesc, text + QStringLiteral("T1:UN"));
        EXPECT_TRUE(tank(1).Ullage.Error);
        EXPECT_EQ(tank(2).Innage.ErrorDesc, text + QStringLiteral("T2:IN"));
        // The total rate that a good reply stored is marked through the Innage.
        EXPECT_TRUE(tank(3).Innage.Error);
        EXPECT_EQ(tank(3).Innage.ErrorDesc, text + QStringLiteral("T3:TO"));
        EXPECT_EQ(tank(4).VolumeRate.ErrorDesc, text + QStringLiteral("T4:vr"));
        EXPECT_DOUBLE_EQ(tank(1).Ullage.Value, 4.0); // the last good value stays
    }
}

TEST_F(DcpollDecode, ChecksumFailureLogsTheBlock)
{
    // Four zeros overwrite the whole checksum, which ends six characters before the end.
    QByteArray r = replyTo(query(1).Question, goodFields());
    r.replace(r.size() - 6, 4, "0000");
    const qsizetype mark = logMark();
    decode(r);
    const QStringList log = logSince(mark);
    EXPECT_TRUE(log.contains(QStringLiteral("Reply was WRONG.")));
    EXPECT_TRUE(log.contains(Indent + QStringLiteral("Checksum recieved   :0000")));
}

TEST_F(DcpollDecode, FieldsByRequestOffscanAndNotNumeric)
{
    // Sixteen characters give two fields: an OFFSCAN word and a text that is not a number. Rows 3
    // and 4 have no data left.
    decode(replyTo(query(1).Question, " OFFSCAN    abcd"));
    EXPECT_EQ(tank(1).Ullage.ErrorDesc, QStringLiteral("Tank is set OFFSCAN T1:UN"));
    EXPECT_EQ(tank(2).Innage.ErrorDesc, QStringLiteral("Not a numeric value: '    abcd' T2:IN"));
    // Rows past the end of the data are not numeric around an empty text.
    EXPECT_EQ(tank(4).VolumeRate.ErrorDesc, QStringLiteral("Not a numeric value: '' T4:vr"));

    ask(2);
    // Request 23 drops the first character of a field, so "X  7.250" is read as "  7.250".
    decode(replyTo(query(2).Question, "X  7.250"));
    EXPECT_DOUBLE_EQ(tank(5).Ullage.Value, 7.25);

    // Request 21 is passed over: nothing stored, nothing marked.
    ask(4);
    // Request 21 is passed over, so the value stays 0 and the error text stays "Startup".
    decode(replyTo(query(4).Question, "   9.000"));
    EXPECT_EQ(tank(7).Ullage.ErrorDesc, QStringLiteral("Startup"));
    EXPECT_EQ(tank(7).Ullage.Value, 0);
}

TEST_F(DcpollDecode, SevenCharFieldsForRequest22)
{
    // Without the setting, request 22 keeps all eight characters, and the leading A makes the text
    // non-numeric.
    decode(replyTo(query(1).Question, "A  1.500"));
    EXPECT_EQ(tank(1).Ullage.ErrorDesc, QStringLiteral("Not a numeric value: 'A  1.500' T1:UN"));
    server->SevenCharFields = true;
    decode(replyTo(query(1).Question, "A  1.500"));
    EXPECT_FALSE(tank(1).Ullage.Error);
    // The seven characters "  1.500" give 1.5 x 2 + 1 = 4.
    EXPECT_DOUBLE_EQ(tank(1).Ullage.Value, 4.0);
}

TEST_F(DcpollDecode, Request28RecordWithItsStatusWords)
{
    ask(3);
    const QByteArray record = "        MEASURED   FIXED   0.100  -0.200   1.300  -1.400";
    // The trim word is MEASURED, so TR takes the third number, 1.300. The list word is FIXED, so
    // HE takes the second, -0.200.
    decode(replyTo(query(3).Question, record));
    EXPECT_DOUBLE_EQ(state().ShipValuesIn[core::Ship::Trim].Value, 1.3);
    EXPECT_DOUBLE_EQ(state().ShipValuesIn[core::Ship::List].Value, -0.2);
    // A code the record does not carry gets its own empty text, never the
    // previous row's.
    EXPECT_EQ(tank(6).Innage.ErrorDesc, QStringLiteral("Not a numeric value: '' S:GM"));
}

class DcpollSend : public Dcpoll {
protected:
    // Sets the current query, because the fields are built for that query's rows, then prefixes
    // its write header.
    QByteArray frameOf(int16_t q)
    {
        server->exchange.CurrentQuery = q;
        return query(q).SendHeader + server->CreateStringToSend();
    }
};

TEST_F(DcpollSend, WriteFieldsInRowOrder)
{
    // Values are written as (set value - offset) / gain: 1.5 / 0.01 = 150.0 and (2 - 10) / 1 =
    // -8.0. Codes with no value, here un and N, write " OFFSCAN".
    build({dc("T1", "vo", "24", "1", 0.01), dc("T2", "un", "24", "2"), dc("T3", "to", "24", "3"), dc("T4", "N", "24", "4"),
           dc("T5", "we", "24", "5", 1.0, 10.0)});
    tank(1).Volume.SetValue = 1.5;
    state().ShipValuesOut[core::Ship::TotalRate].Value = 1234.4;
    tank(5).Weight.SetValue = 2.0;
    const QByteArray frame = frameOf(1);
    // Five eight-character fields follow the 13-character header, then a trailing blank. The
    // length field 053 is 13 + 40.
    EXPECT_EQ(frame, QByteArray("$24 053001005   150.0 OFFSCAN    1234 OFFSCAN    -8.0 "));
    // The 54 characters plus a four-character checksum and CR LF make 60.
    EXPECT_EQ(frame.size() + 6, 8 * 5 + 20); // what its length field says
}

// A row whose code has no write field would make the frame shorter than its
// length field says: such a request is never sent, and the log names its
// first such row.
TEST_F(DcpollSend, AWriteRequestWithARowThatWritesNothingIsNotSent)
{
    for (const char* code : {"uc", "xx", "il", "TN", ""}) {
        SCOPED_TRACE(code);
        const qsizetype mark = logMark();
        // Request 25 covers tanks 1-3 and holds one row with the code under test and one "xx" row.
        // Request 24 and the read of request 22 keep their own queries.
        build({dc("T1", "vo", "24", "1"), dc("T2", "vo", "25", "1"), dc("T3", code, "25", "2"), dc("T4", "xx", "25", "3"),
               dc("T5", "UN", "22", "1")});
        ASSERT_EQ(server->questions.QueryCount, 3);
        EXPECT_EQ(query(1).SendHeader, QByteArray("$24 021001001"));
        EXPECT_TRUE(query(2).SendHeader.isEmpty());
        EXPECT_TRUE(query(2).Question.isEmpty());
        EXPECT_EQ(query(3).Question, framed("$22 013001001"));
        EXPECT_EQ(sendList(), shown(QStringLiteral("1: $24 021001001\r\n")));
        // Only the first row of request 25 without a write field is logged, not the "xx" row after
        // it.
        const QStringList refused = logSince(mark).filter(QStringLiteral("QueryCreate - row "));
        EXPECT_EQ(refused, QStringList{QStringLiteral("QueryCreate - row 3 (T3:") + QString::fromLatin1(code)
                                       + QStringLiteral("): request '25' has no write field for this code; not sent")});
    }
}

TEST_F(DcpollSend, CommaLocaleWritesCommas)
{
    runtime::setUserLocale(QLocale(QLocale::German, QLocale::Germany));
    build({dc("T1", "vo", "24", "1")});
    tank(1).Volume.SetValue = 1234.56;
    // In a comma locale the one-decimal pattern rounds 1234.56 to "1234,6", padded to eight
    // characters.
    EXPECT_EQ(frameOf(1), QByteArray("$24 021001001  1234,6 "));
}

TEST_F(DcpollSend, GainZeroOrOverWideValueFailsTheBuild)
{
    build({dc("T1", "vo", "24", "1", 0.0), dc("T2", "vo", "25", "1")});
    // A gain of 0 would divide the set value by zero, so building the fields raises that error.
    EXPECT_EQ(errorOf([&] { frameOf(1); }), runtime::err::DivisionByZero);
    tank(2).Volume.SetValue = 1234567.8;
    // 1234567.8 with one decimal needs nine characters, more than the eight-character field.
    EXPECT_EQ(errorOf([&] { frameOf(2); }), runtime::err::Overflow);
}

} // namespace
