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
    // A question without strength rows makes no outside call.
    const int before = loadingResults->calls[QStringLiteral("settallybox")];
    tank(2).Ullage.SetValue = 3;
    EXPECT_EQ(ask(readQuestion(1, 3, 12, 1)), servers::modbus::withCrc(hex("010302 0003")));
    EXPECT_EQ(loadingResults->calls[QStringLiteral("settallybox")], before);
}

TEST_F(Busreply, AGoneLoadingProgramStopsOnlyStrengthQuestions)
{
    points[1].name = QStringLiteral("5");
    build({{"FR5", "sf", "10"}, {"T1", "un", "12"}});
    loadingResults->members[QStringLiteral("settallybox")] = [](auto&) -> automation::Variant {
        runtime::raise(runtime::err::AutomationError);
    };
    EXPECT_TRUE(ask(readQuestion(1, 3, 10, 1)).isEmpty());
    tank(2).Ullage.SetValue = 3;
    EXPECT_EQ(ask(readQuestion(1, 3, 12, 1)), servers::modbus::withCrc(hex("010302 0003")));
}

TEST_F(Busreply, MissingFrameFailsTheLinkAndTheStartGoesOn)
{
    build({{"FR99", "sf", "10"}});
    EXPECT_FALSE(server->SetTallyboxDone);
    EXPECT_TRUE(state().OnlineError);
    EXPECT_EQ(state().OnlineErrorDescription, "Failed to make Tallybox object");
    EXPECT_TRUE(logLines().contains(QStringLiteral("Frame 99 not found in TRIMWRIGHT")));
}

} // namespace
