// tankscanServer's procedures on tables built from rows: set-up, blocks,
// decoding and storing, error marks and write blocks.
#include "servers/tankscan/tankscan.h"
#include "template/server_fixture.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace {

using namespace server_test;

// A row of the Saab server: tag, code, block definition, position.
Row saab(const char* tag, const char* code, const char* definition, const char* position, double gain = 1.0, double offset = 0.0)
{
    Row r{tag, code, "", definition, position, gain, offset};
    return r;
}

class Tankscan : public ServerTest<tankscan::TankscanServer> {
protected:
    void build(const std::vector<Row>& rows)
    {
        setRows(rows);
        server->QueryCreate();
        server->CreateRealTanks(false);
        server->numberBlocksByTank();
        server->core.CreateCompIDToIndexArray();
    }
    servers::Query& query(int q) { return server->questions.Queries[static_cast<std::size_t>(q)]; }
    QString verify() { return server->form().lblVerify->text(); }

    // Decodes the reply to block q as the receive loop hands it over.
    void decode(int q, QByteArray reply, bool timedOut = false)
    {
        server->exchange.CurrentQuery = static_cast<int16_t>(q);
        server->exchange.CurrentQuestion = query(q).Question;
        server->DecodeReceivedString(reply, timedOut);
    }
    QByteArray writeData(int q)
    {
        server->exchange.CurrentQuery = static_cast<int16_t>(q);
        return server->CreateStringToSend();
    }
};

TEST_F(Tankscan, SetUpOfTanksShipValuesAndBlockNumbers)
{
    build({
        saab("T1", "UN", "VA", "1"),
        saab("T2", "UN", "VA", "2"),
        saab("T1", "LR", "AA", "1"),
        saab("T3", "DF", "SD", "1", 0.01, 0.5),
        saab("T4", "df", "sD", "1"),
        saab("T2", "un", "va", "1"),
        saab("T2", "gl", "va", "2"),
        saab("T1", "GL", "MA", "1"),
    });
    EXPECT_EQ(state().TankCount, 4);
    EXPECT_TRUE(tank(1).Ullage.Exist && tank(1).Ullage.Error);
    EXPECT_EQ(tank(1).Ullage.ErrorDesc, "Startup");
    EXPECT_FALSE(tank(1).ComputeLevelRate); // an LR row
    EXPECT_TRUE(tank(2).ComputeLevelRate && tank(2).LevelRate.Exist);
    EXPECT_TRUE(tank(2).Ullage.Writable); // lower-case tank codes are written
    EXPECT_FALSE(tank(2).Gradelabel.Exist);
    EXPECT_FALSE(tank(1).Gradelabel.Exist);
    const core::ShipValue& df = state().ShipValuesIn[core::Ship::DraftFore];
    EXPECT_TRUE(df.Exist);
    EXPECT_EQ(df.TankIndex, 3);
    EXPECT_EQ(df.Gain, 0.01);
    EXPECT_TRUE(tank(3).Innage.Error);
    EXPECT_TRUE(state().ShipValuesOut[core::Ship::DraftFore].Writable);
    EXPECT_TRUE(tank(4).Innage.Writable && !tank(4).Innage.Error);
    EXPECT_TRUE(server->GridColumns[2].Used);  // "IN" by the ship rows
    EXPECT_TRUE(server->GridColumns[19].Used); // "GL"

    // Blocks: their questions are built from positions, their Number is
    // the tank of the first row afterwards.
    ASSERT_EQ(server->questions.QueryCount, 6);
    EXPECT_EQ(query(1).Question, QByteArray("V0102A015A\r\n"));
    EXPECT_EQ(query(3).Question, QByteArray("SD0097\r\n"));
    EXPECT_EQ(query(4).SendHeader, QByteArray("sD"));
    EXPECT_EQ(query(5).SendHeader, QByteArray("v0102a"));
    EXPECT_EQ(query(3).Number, 3);
    EXPECT_EQ(query(5).Number, 2);
    EXPECT_EQ(server->form().txtAsk->toPlainText(), "1: V0102A\n2: A0101A\n3: SD0097\n6: M0101A\n");
    EXPECT_EQ(server->form().txtSend->toPlainText(), "4: sD\n5: v0102a\n");
}

TEST_F(Tankscan, TheTankTableSaysSoInItsOwnWords)
{
    const qsizetype mark = logMark();
    build({saab("T1", "UN", "VA", "1")});
    const QStringList log = logSince(mark);
    EXPECT_EQ(log.filter(QStringLiteral("SUCCESS - section: CreateTanks")).size(), 1);
    EXPECT_TRUE(log.filter(QStringLiteral("SUCCESS - Section: CreateTanks")).isEmpty());
}

TEST_F(Tankscan, OutOfRangePositionsAreLoggedAndStayInStartup)
{
    const qsizetype mark = logMark();
    build({saab("T1", "UN", "VA", "1"), saab("T2", "UN", "VA", "100")});
    EXPECT_EQ(server->questions.QueryCount, 1);
    EXPECT_EQ(tank(2).Ullage.ErrorDesc, "Startup");
    EXPECT_TRUE(logSince(mark).filter("position 100 is outside 0-99").size() == 1);
}

// A temperature block over T1 and T3, where T2 has none: each field goes to
// its own row's tank, in either order of the tanks.
TEST_F(Tankscan, FieldsGoToTheirOwnRowsTanks)
{
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        build({
            saab("T1", "UN", "MA", "1"),
            saab("T2", "UN", "MA", "2"),
            saab("T3", "UN", "MA", "3"),
            saab(reversed ? "T3" : "T1", "TA", "VA", "1", 0.1),
            saab(reversed ? "T1" : "T3", "TA", "VA", "2", 0.1),
        });
        decode(2, tankscan::withTrailer("V0102A00150-0030"));
        const int first = reversed ? 3 : 1;
        const int second = reversed ? 1 : 3;
        EXPECT_DOUBLE_EQ(tank(first).TempAverage.Value, 15.0);
        EXPECT_DOUBLE_EQ(tank(second).TempAverage.Value, -3.0);
        EXPECT_FALSE(tank(second).TempAverage.Error);
        EXPECT_FALSE(tank(2).TempAverage.Exist);

        decode(2, tankscan::withTrailer("V0102A0015"));
        EXPECT_EQ(tank(second).TempAverage.ErrorDesc, QStringLiteral("Wrong message length ") + (reversed ? "T1" : "T3") + ":TA");
        EXPECT_TRUE(tank(first).TempAverage.Error);
        EXPECT_FALSE(tank(2).TempAverage.Error);
        EXPECT_DOUBLE_EQ(tank(second).TempAverage.Value, -3.0); // the last good value stays
        EXPECT_FALSE(tank(1).Ullage.ErrorDesc.startsWith("Wrong")); // another block
    }
}

TEST_F(Tankscan, MarksOfFieldsAndFailedChecks)
{
    build({saab("T1", "UN", "VA", "1", 0.5, 10), saab("T2", "UN", "VA", "2"), saab("T3", "UN", "VA", "3"),
           saab("T4", "UN", "VA", "4")});
    decode(1, tankscan::withTrailer("V0104A00250*****E000101/34"));
    EXPECT_EQ(verify(), "Reply is OK");
    EXPECT_DOUBLE_EQ(tank(1).Ullage.Value, 135.0);
    EXPECT_GT(tank(1).SampleTime, 0.0);
    EXPECT_EQ(tank(2).Ullage.ErrorDesc, "Not activated on the SAAB system T2:UN");
    EXPECT_EQ(tank(3).Ullage.ErrorDesc, "There was an error on the SAAB system, for tank T3:UN");
    EXPECT_EQ(tank(4).Ullage.ErrorDesc, "Not a numeric value: '01/34' T4:UN");

    struct Case {
        QByteArray reply;
        bool timedOut;
        const char* verify;
        const char* text;
    };
    const QByteArray good = tankscan::withTrailer("V0104A00001000020000300004");
    QByteArray badSum = good;
    badSum[27] = badSum[27] + 1;
    const Case cases[] = {
        {"", true, "No reply received", "Timeout for T1:UN"},
        {good.left(20), false, "Wrong message length", "Wrong message length T1:UN"},
        {badSum, false, "Checksum is WRONG", "Checksum is WRONG T1:UN"},
        {tankscan::withTrailer("V0104B00001000020000300004"), false, "Received header not same as in question",
         "Received header not same as in question T1:UN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verify);
        decode(1, c.reply, c.timedOut);
        EXPECT_EQ(verify(), c.verify);
        EXPECT_EQ(tank(1).Ullage.ErrorDesc, c.text);
        EXPECT_TRUE(tank(4).Ullage.Error);
        EXPECT_DOUBLE_EQ(tank(1).Ullage.Value, 135.0);
    }
    decode(1, good);
    EXPECT_FALSE(tank(1).Ullage.Error);
    EXPECT_DOUBLE_EQ(tank(4).Ullage.Value, 4.0);
}

TEST_F(Tankscan, ShipBlockStoresWithGainAndOffsetAndFailsForEveryShipTank)
{
    build({saab("T1", "DF", "SD", "1", 0.01, 0.5), saab("T2", "DA", "SD", "2", 0.01), saab("T3", "TR", "SD", "3", 0.001),
           saab("T4", "UN", "VA", "1")});
    ASSERT_EQ(query(1).Question, tankscan::ShipQuestion);
    // DF DA DS DP TR HE, the field not read, BM SF.
    decode(1, tankscan::withTrailer("SD00" "01000" "01100" "00000" "00000" "-0012" "E0000" "99999" "00000" "*****"));
    EXPECT_EQ(verify(), "Reply is OK");
    EXPECT_DOUBLE_EQ(state().ShipValuesIn[core::Ship::DraftFore].Value, 10.5);
    EXPECT_DOUBLE_EQ(tank(1).Innage.Value, 10.5);
    EXPECT_DOUBLE_EQ(state().ShipValuesIn[core::Ship::DraftAft].Value, 11.0);
    EXPECT_DOUBLE_EQ(state().ShipValuesIn[core::Ship::Trim].Value, -0.012);
    EXPECT_FALSE(tank(3).Innage.Error);

    decode(1, tankscan::withTrailer("SD00" + QByteArray(44, '0')));
    EXPECT_EQ(tank(1).Innage.ErrorDesc, "Wrong message length T1:DF");
    EXPECT_EQ(tank(2).Innage.ErrorDesc, "Wrong message length T2:DA");
    EXPECT_EQ(tank(3).Innage.ErrorDesc, "Wrong message length T3:TR");
    EXPECT_FALSE(tank(4).Ullage.ErrorDesc.startsWith("Wrong"));
}

TEST_F(Tankscan, WriteBlocks)
{
    build({
        saab("T1", "vo", "va", "1"), saab("T2", "we", "va", "2"),               // 1: v block
        saab("T1", "UN", "VA", "1"),                                            // 2
        saab("T3", "vo", "aa", "1"), saab("T4", "vo", "aa", "2"),               // 3: a block
        saab("T3", "tl", "ma", "1"),                                            // 4: m block, signed
        saab("T5", "tr", "sd", "1"),                                            // 5: ship block
        saab("T1", "vo", "xa", "7"),                                            // 6: unknown letter
        saab("T4", "VO", "MA", "1"),                                            // 7: T4's volume is read after all
    });
    tank(1).Volume.SetValue = 1234.4;
    tank(2).Weight.SetValue = 99;
    EXPECT_EQ(writeData(1), QByteArray("0123400099"));
    tank(3).Volume.SetValue = 12;
    EXPECT_EQ(writeData(3), QByteArray("000120*****1"));
    tank(3).Temp1.Value = -7;
    EXPECT_EQ(writeData(4), QByteArray("-00000070"));
    tank(3).Temp1.Value = 7;
    EXPECT_EQ(writeData(4), QByteArray(" 00000070"));
    state().ShipValuesOut[core::Ship::Trim].Value = 999'999'990;
    EXPECT_EQ(writeData(5), QByteArray("MA********************-0010 **** **** **** ****"));

    const qsizetype mark = logMark();
    EXPECT_EQ(errorOf([&] { writeData(6); }), runtime::err::ReplyFailed);
    EXPECT_EQ(logSince(mark).filter("Unknow Block type x. Start of message : x0701a").size(), 1);

    tank(2).Weight.Gain = 0;
    EXPECT_EQ(errorOf([&] { writeData(1); }), runtime::err::DivisionByZero);
    tank(2).Weight.Gain = 1;
    tank(2).Weight.SetValue = 123456;
    EXPECT_EQ(errorOf([&] { writeData(1); }), runtime::err::Overflow);
}

// The ship write block holds nine fields whatever the ship rows say, each
// built as a ship code's field is: a failure names GetData, and the log shows
// each field's complement split beside the field.
TEST_F(Tankscan, ShipWriteBlockTakesItsNineFieldsThroughGetData)
{
    build({saab("X", "XX", "sD", "1"), saab("T1", "UN", "VA", "1")});
    ASSERT_EQ(query(1).SendHeader, QByteArray("sD"));
    const QByteArray none = writeData(1);
    EXPECT_EQ(none, QByteArray("MA") + QByteArray("*****").repeated(4) + QByteArray(" ****").repeated(5));
    EXPECT_EQ(tankscan::withTrailer("sD" + none).size(), tankscan::ShipBlockLength);

    build({saab("F", "df", "sD", "1", 0.01), saab("R", "tr", "sD", "2"), saab("S", "sf", "sD", "3"),
           saab("D", "ds", "sD", "4")});
    auto& out = state().ShipValuesOut;
    out[core::Ship::DraftFore].Value = 12.34;  // 1234
    out[core::Ship::Trim].Value = 999'999'990; // split to -10
    out[core::Ship::MaxSF].Value = 7;          // signed
    const qsizetype mark = logMark();
    EXPECT_EQ(writeData(1), QByteArray("MA01234*****00000*****-0010 **** **** **** 0007"));
    // A ship value that no row set up names the empty tank 0.
    const QStringList expected{QStringLiteral("F:df: 01234"), QStringLiteral(":da: *****"), QStringLiteral("D:ds: 00000"),
                               QStringLiteral(":dp: *****"),  QStringLiteral("999999990"),  QStringLiteral("999999990"),
                               QStringLiteral("-10"),         QStringLiteral("R:tr: -0010")};
    EXPECT_EQ(logSince(mark).mid(0, 8), expected);

    out[core::Ship::DraftStb].Value = 5'000'000; // not split, and wider than the field
    EXPECT_EQ(errorOf([&] { writeData(1); }), runtime::err::Overflow);
    EXPECT_EQ(state().Section, QStringLiteral("GetData"));
    out[core::Ship::DraftStb].Value = 0;
    out[core::Ship::DraftFore].Gain = 0;
    EXPECT_EQ(errorOf([&] { writeData(1); }), runtime::err::DivisionByZero);
    EXPECT_EQ(state().Section, QStringLiteral("GetData"));
}

// The debug screen shows ship values as they stand, and a tank's Innage only
// in its read column whichever way its rows go: a tank with both a read and
// a written trim row shows its reading, one with only a written draught 0;
// nothing goes to "Innage Out". A written volume shows what the client
// wrote in "Volume Out" and nothing in "Volume". Every level rate shows in
// LR, a written one too, light cyan only where the server computes it.
TEST_F(Tankscan, DebugScreenShowsInnageOfShipWriteRowsAndShipValuesAsTheyStand)
{
    build({saab("T1", "IN", "VA", "1"), saab("TR", "TR", "SD", "1"), saab("TR", "tr", "sD", "1"),
           saab("DF", "df", "sD", "2"), saab("T2", "in", "va", "1"), saab("T2", "vo", "va", "2"),
           saab("T1", "VO", "VA", "2"), saab("T1", "LR", "AA", "1"), saab("T2", "lr", "aa", "1")});
    server->SetupGrid();
    const int read = 1, trim = 2, draught = 3, written = 4;
    ASSERT_TRUE(tank(trim).Innage.Writable);
    decode(2, tankscan::withTrailer("SD00" "00000" "00000" "00000" "00000" "-0012" "00000" "00000" "00000" "00000"));
    ASSERT_FALSE(tank(trim).Innage.Error);
    tank(written).Innage.SetValue = 2.5;
    ASSERT_TRUE(tank(written).Volume.Writable);
    tank(written).Volume.SetValue = 123.456;
    tank(written).Volume.Value = 99;
    ASSERT_TRUE(tank(written).LevelRate.Writable);
    ASSERT_FALSE(tank(written).ComputeLevelRate);
    tank(written).LevelRate.Value = 1.25;
    ASSERT_TRUE(tank(trim).ComputeLevelRate);
    tank(trim).LevelRate.Value = -0.5;

    auto& in = state().ShipValuesIn;
    auto& out = state().ShipValuesOut;
    in[core::Ship::DraftFore].Value = core::NoValue;
    out[core::Ship::DraftAft].Value = 600'000'000;
    out[core::Ship::MaxBM].Value = core::NoValue;
    server->UpdateDebugScreen();

    auto column = [&](const char* code) {
        return int(server->GridColumns[std::size_t(servers::gridCodeIndex(QLatin1String(code)))].Column);
    };
    auto cell = [&](int row, const char* code) { return server->form().mfgOnline->textMatrix(row, column(code)); };
    auto colour = [&](int row, const char* code) { return server->form().mfgOnline->cellBackColor(row, column(code)); };
    EXPECT_EQ(cell(trim, "IN"), QStringLiteral("-12.000"));
    EXPECT_EQ(cell(draught, "IN"), QStringLiteral("0.000"));
    EXPECT_EQ(cell(written, "in"), QString());
    EXPECT_EQ(cell(trim, "in"), QString());
    EXPECT_EQ(cell(written, "IN"), QStringLiteral("0.000"));
    EXPECT_EQ(cell(written, "vo"), QStringLiteral("123.46"));
    EXPECT_EQ(cell(written, "VO"), QString());
    EXPECT_EQ(cell(written, "LR"), QStringLiteral("1.25"));
    EXPECT_EQ(cell(written, "lr"), QString());
    EXPECT_EQ(colour(written, "LR"), 0u);
    EXPECT_EQ(cell(trim, "LR"), QStringLiteral("-0.50"));
    EXPECT_EQ(colour(trim, "LR"), 0xFFFF80u); // light cyan, 0x00BBGGRR
    EXPECT_EQ(cell(read, "LR"), QStringLiteral("0.00"));
    EXPECT_EQ(colour(read, "LR"), 0u);

    // Nine lines, no total rate; the no-value marker is no 0 here.
    const QStringList lines = server->form().txtSD->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 9);
    EXPECT_NE(lines[0], QStringLiteral("Draught Fwd 0.00 (0.00)"));
    EXPECT_EQ(lines[0], QStringLiteral("Draught Fwd ") + runtime::formatNumber(core::NoValue, QStringLiteral("#0.00"))
                            + QStringLiteral(" (0.00)"));
    EXPECT_EQ(lines[1], QStringLiteral("Draught Aft 0.00 (-400000000.00)"));
    EXPECT_EQ(lines[4], QStringLiteral("Trim -12.00 (0.00)"));
    EXPECT_EQ(lines[7], QStringLiteral("BM 0 (") + runtime::formatNumber(core::NoValue - 1e9, QStringLiteral("#0"))
                            + QStringLiteral(")"));
}

TEST_F(Tankscan, SettingValue16)
{
    writeFile("saab.ini", "9600\n1\n8\n1\nN\n1000\n500\n2\nFalse\nFalse\n10\nFalse\nFalse\nFalse\nFalse\nTrue\nextra\n");
    server->ReadOnlineIni("saab.ini", 16);
    EXPECT_TRUE(server->CommonData27Flag);
    writeFile("saab.ini", "9600\n1\n8\n1\nN\n1000\n500\n2\nFalse\nFalse\n10\nFalse\nFalse\nFalse\nFalse\n");
    server->CommonData27Flag = false; // what the start does before reading
    server->ReadOnlineIni("saab.ini", 16);
    EXPECT_FALSE(server->CommonData27Flag);
}

} // namespace
