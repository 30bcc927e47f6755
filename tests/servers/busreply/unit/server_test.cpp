// busreply's set-up, question handling and replies with stand-ins for the
// loading program and the results store.
#include "busreply_fixture.h"

#include "servers/template/modbus_frames.h"

using namespace busreply_test;
using servers::modbus::readQuestion;

namespace {

TEST_F(Busreply, WorkedReplyAndTheGridRows)
{
    build({{"T1", "un", "100", "3", "1", 0.5}, {"T1", "de", "101", "3", "1", 0.5}});
    tank(1).Ullage.SetValue = 117.25;
    tank(1).Density.SetValue = 51.25;
    EXPECT_EQ(ask(hex("0103006400 0285D4")), hex("010304 00EA 0066 5BED"));
    EXPECT_EQ(verify(), "Received question is OK");
    EXPECT_EQ(server->form().mfgOnline->textMatrix(1, 2), "234");
    EXPECT_EQ(server->form().mfgOnline->textMatrix(2, 2), "102");
    EXPECT_EQ(server->exchange.TimeoutCount, 0);
    // No strength rows: the loading program is never called.
    EXPECT_EQ(loadingResults->calls[QStringLiteral("settallybox")], 0);
}

TEST_F(Busreply, SlotSetUpOfTheSlaveCodes)
{
    build({{"T1", "f5", "1"}, {"T1", "f6", "2", "3", "1", 2.0}, {"T2", "UN", "3"}, {"T3", "sf", "4"}});
    EXPECT_TRUE(tank(1).Flexible5.Exist && tank(1).Flexible5.Writable && !tank(1).Flexible5.Error);
    EXPECT_TRUE(tank(1).Flexible6.Writable);
    EXPECT_DOUBLE_EQ(tank(1).Flexible6.Gain, 2.0);
    EXPECT_TRUE(tank(2).Ullage.Error && !tank(2).Ullage.Writable);
    EXPECT_TRUE(state().ShipValuesOut[core::Ship::MaxSF].Writable);
    EXPECT_TRUE(server->StrengthRows);
}

TEST_F(Busreply, RepliesThatCannotBeBuiltAreNotSentNorReplacedByTheLastOne)
{
    build({{"T1", "un", "100"}, {"T1", "to", "101"}, {"T1", "vo", "102", "3", "1", 0.0}});
    tank(1).Ullage.SetValue = 5;
    // "to" has gain 0 behind a closed gate: the reply is still built.
    EXPECT_EQ(ask(readQuestion(1, 3, 100, 2)), servers::modbus::withCrc(hex("010304 0005 0000")));
    // An open gate with gain 0, and a value that would wrap: no reply at all.
    EXPECT_TRUE(ask(readQuestion(1, 3, 100, 3)).isEmpty());
    tank(1).Ullage.SetValue = 70000;
    EXPECT_TRUE(ask(readQuestion(1, 3, 100, 1)).isEmpty());
    tank(1).Ullage.SetValue = 7;
    EXPECT_EQ(ask(readQuestion(1, 3, 100, 1)), servers::modbus::withCrc(hex("010302 0007")));
}

TEST_F(Busreply, RefusedQuestionsGetNoReply)
{
    build({{"T1", "un", "100"}});
    for (const QByteArray& q : {readQuestion(2, 3, 100, 1), readQuestion(1, 6, 100, 1), readQuestion(1, 3, 100, 0),
                                readQuestion(1, 3, 100, 65535), readQuestion(1, 3, 200, 5), hex("0103")})
        EXPECT_TRUE(ask(q).isEmpty()) << q.toHex().constData();
}

TEST_F(Busreply, StrengthValuesComeFreshFromTheStore)
{
    points[7].name = QStringLiteral("120");
    points[7].sf = -1234.4;
    points[7].bmperc = -85.4;
    build({{"FR120", "sf", "10"}, {"FR120", "bmperc", "11"}, {"T1", "un", "12"}});
    ASSERT_TRUE(server->SetTallyboxDone);
    EXPECT_EQ(server->StrengthPointCount, 1);
    EXPECT_EQ(ask(readQuestion(1, 3, 10, 2)), servers::modbus::withCrc(hex("010304 FB2E FFAB")));
    points[7].sf = 10;
    EXPECT_EQ(ask(readQuestion(1, 3, 10, 1)), servers::modbus::withCrc(hex("010302 000A")));
    hasSF = false;
    EXPECT_EQ(ask(readQuestion(1, 3, 10, 2)), servers::modbus::withCrc(hex("010304 0000 0000")));
    EXPECT_EQ(storeResults->calls[QStringLiteral("hassf")], 3); // once per reply
    // A question for tank values alone hands the results over as well, and
    // reads the used point back; only HasSF is left out.
    const int handOvers = loadingResults->calls[QStringLiteral("settallybox")];
    const int reads = storeResults->calls[QStringLiteral("getstrdata")];
    tank(2).Ullage.SetValue = 3;
    EXPECT_EQ(ask(readQuestion(1, 3, 12, 1)), servers::modbus::withCrc(hex("010302 0003")));
    EXPECT_EQ(loadingResults->calls[QStringLiteral("settallybox")], handOvers + 1);
    EXPECT_EQ(storeResults->calls[QStringLiteral("getstrdata")], reads + 1);
    EXPECT_EQ(storeResults->calls[QStringLiteral("hassf")], 3);
}

TEST_F(Busreply, AFailedHandOverCostsOnlyItsOwnQuestion)
{
    points[1].name = QStringLiteral("5");
    build({{"FR5", "sf", "10"}, {"T1", "un", "12"}});
    bool failing = true;
    loadingResults->members[QStringLiteral("settallybox")] = [&](auto&) -> automation::Variant {
        if (failing)
            runtime::raise(runtime::err::AutomationError);
        return {};
    };
    tank(2).Ullage.SetValue = 3;
    // The hand-over comes before every answer, whatever the question asks.
    EXPECT_TRUE(ask(readQuestion(1, 3, 10, 1)).isEmpty());
    EXPECT_TRUE(ask(readQuestion(1, 3, 12, 1)).isEmpty());
    EXPECT_TRUE(logLines().contains(QStringLiteral("Program error")));
    // The next question tries again, with the same objects.
    failing = false;
    points[1].sf = 7;
    EXPECT_EQ(ask(readQuestion(1, 3, 10, 1)), servers::modbus::withCrc(hex("010302 0007")));
    EXPECT_EQ(ask(readQuestion(1, 3, 12, 1)), servers::modbus::withCrc(hex("010302 0003")));
    EXPECT_EQ(created, (QStringList{QStringLiteral("clsHX"), QStringLiteral("Tallybox.ResMain")}));
}

TEST_F(Busreply, MissingFrameFailsTheLinkAndTheStartGoesOn)
{
    build({{"FR99", "sf", "10"}});
    EXPECT_FALSE(server->SetTallyboxDone);
    EXPECT_TRUE(state().OnlineError);
    EXPECT_EQ(state().OnlineErrorDescription, "Failed to make Tallybox object");
    EXPECT_TRUE(logLines().contains(QStringLiteral("Frame 99 not found in TRIMWRIGHT")));
    // The next start makes the results store again and keeps the loading
    // program, which did nothing wrong.
    points[4].name = QStringLiteral("99");
    build({{"FR99", "sf", "10"}});
    EXPECT_TRUE(server->SetTallyboxDone);
    EXPECT_EQ(created, (QStringList{QStringLiteral("clsHX"), QStringLiteral("Tallybox.ResMain"),
                                    QStringLiteral("Tallybox.ResMain")}));
}

TEST_F(Busreply, AStartDuringTheStrengthRefreshKeepsItsOwnLists)
{
    // Frames 1 to 5 at points 1 to 5 and registers 11 to 15, shear force
    // ten times the frame.
    QByteArray five;
    QByteArray two;
    for (int f = 1; f <= 5; ++f) {
        points[std::size_t(f)].name = QString::number(f);
        points[std::size_t(f)].sf = 10 * f;
        const QByteArray row =
            QStringLiteral("\"Frame %1\":0:FR%1:BUSREPLY:3:1:%2:1:0:sf:0:0:%3:0\r\n").arg(f).arg(10 + f).arg(100 + f).toUtf8();
        five += row;
        if (f <= 2)
            two += row;
    }
    startWith(five);
    ASSERT_EQ(server->StrengthPointCount, 5);

    // While the refresh before the answer waits on its third read of the
    // store, a client's StopOnline and StartOnline bring a file of two points.
    int reads = 0;
    onRead = [&] {
        if (++reads == 3)
            startWith(two);
    };
    EXPECT_TRUE(ask(readQuestion(1, 3, 11, 5)).isEmpty()); // it belonged to the old tables
    EXPECT_EQ(server->StrengthPointCount, 2);
    EXPECT_EQ(server->Strength.SF.size(), 3u);
    EXPECT_EQ(server->Strength.SF[2], 20.0);
    EXPECT_EQ(ask(readQuestion(1, 3, 11, 5)), servers::modbus::withCrc(hex("01030A 000A 0014 0000 0000 0000")));
}

TEST_F(Busreply, TheLogShowsBothChecksumsAndATextRowsText)
{
    build({{"T1", "un", "100"}, {"T1", "GL", "101"}});
    state().DebugLevel = 4;
    tank(1).Ullage.SetValue = 2;
    tank(1).Gradelabel.Value = QStringLiteral("Crude");
    const qsizetype mark = logMark();
    EXPECT_EQ(ask(readQuestion(1, 3, 100, 2)), servers::modbus::withCrc(hex("010304 0002 0000")));
    const QStringList lines = logSince(mark);
    EXPECT_EQ(lines.filter(QStringLiteral("CalcCRC: Input string '01 03 00 64 00 02' CalcCRC return")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("CalcCRC: Input string '01 03 04 00 02 00 00' CalcCRC return")).size(), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("T1:GL: Crude")));
}

TEST_F(Busreply, OnlyAnAnswerEndsARunOfSilences)
{
    build({{"T1", "un", "100"}, {"T1", "vo", "101", "3", "1", 0.0}});
    tank(1).Ullage.SetValue = 4;
    tank(1).Volume.SetValue = 1;
    server->exchange.TimeoutCount = 7;
    // Accepted, but its reply cannot be built (a gain of 0): no answer.
    EXPECT_TRUE(ask(readQuestion(1, 3, 100, 2)).isEmpty());
    EXPECT_EQ(server->exchange.TimeoutCount, 7);
    // One byte with the checksum on: there is no checksum to cut out.
    QByteArray one = hex("01");
    EXPECT_EQ(errorOf([&] { server->DecodeReceivedString(one, false); }), runtime::err::InvalidCall);
    EXPECT_TRUE(logLines().contains(QStringLiteral("Program error")));
    EXPECT_TRUE(pty->readFor(50).isEmpty());
    EXPECT_EQ(server->exchange.TimeoutCount, 7);

    EXPECT_EQ(ask(readQuestion(1, 3, 100, 1)), servers::modbus::withCrc(hex("010302 0004")));
    EXPECT_EQ(server->exchange.TimeoutCount, 0);
}

TEST_F(Busreply, RowsThatNoQuestionCanNameAreLoggedOnceAndNeverServed)
{
    struct Case {
        const char* name;
        std::vector<Row> rows;
        QStringList logged;
        QByteArray question;
        QByteArray reply; // empty: none
    };
    const Case cases[] = {
        {"a register that is no whole number", {{"T1", "un", "100"}, {"T2", "un", "100.5"}},
         {QStringLiteral("Row 2 (T2:un): register 100.5 is not a whole number, the row is not served")},
         readQuestion(1, 3, 100, 2), servers::modbus::withCrc(hex("010304 0005 0000"))},
        {"a register past 16 bits", {{"T1", "un", "100"}, {"T2", "un", "70000"}, {"T3", "un", "-1"}},
         {QStringLiteral("Row 2 (T2:un): register 70000 is outside 0-65535, the row is not served"),
          QStringLiteral("Row 3 (T3:un): register -1 is outside 0-65535, the row is not served")},
         readQuestion(1, 3, 100, 1), servers::modbus::withCrc(hex("010302 0005"))},
        {"the broadcast address", {{"T1", "un", "100", "3", "0"}},
         {QStringLiteral("Row 1 (T1:un): slave 0 is outside 1-247, the row is not served")},
         readQuestion(0, 3, 100, 1), {}},
        {"a reserved address", {{"T1", "un", "100", "3", "250"}, {"T2", "un", "101", "3", "250"}},
         {QStringLiteral("Row 1 (T1:un): slave 250 is outside 1-247, the row is not served"),
          QStringLiteral("Row 2 (T2:un): slave 250 is outside 1-247, the row is not served")},
         readQuestion(250, 3, 100, 2), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype mark = logMark();
        build(c.rows);
        for (int t = 1; t <= state().TankCount; ++t)
            tank(t).Ullage.SetValue = 5 * t;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(ask(c.question), c.reply);
        EXPECT_EQ(logSince(mark).filter(QStringLiteral("is not served")), c.logged);
    }
}

} // namespace
