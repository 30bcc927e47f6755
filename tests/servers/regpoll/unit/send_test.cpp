// Write questions: the frame on the line, the data area of a register span,
// the raw register values of slots and ship values, and what happens to a
// question whose data cannot be built.
#include "regpoll_fixture.h"

#include "tests/harness/pty.h"

using namespace regpoll_test;
using core::Ship;

namespace {

class Send : public Regpoll {
protected:
    void SetUp() override
    {
        Regpoll::SetUp();
        pty = std::make_unique<harness::PtyPair>();
        ASSERT_TRUE(harness::linkPort(folder.path(), 5, pty->slavePath()));
        server->msCom1().setCommPort(5);
        server->msCom1().setPortOpen(true);
        state().DebugLevel = 3; // without the CRC lines
    }

    void TearDown() override
    {
        if (server && server->msCom1().portOpen())
            server->msCom1().setPortOpen(false);
        Regpoll::TearDown();
    }

    // Sends group q; returns what arrived on the line.
    QByteArray send(int16_t q)
    {
        server->exchange.CurrentQuery = q;
        server->CommunicationSend();
        return pty->readFor(100);
    }

    QString shownQuestion() { return server->form().txtQuery->text(); }
    QString shownReply() { return server->form().txtReply->text(); }

    std::unique_ptr<harness::PtyPair> pty;
};

TEST_F(Send, OneRegisterFrame)
{
    build({{"T1", "un", "100", "16", "1"}});
    tank(1).Ullage.SetValue = 24;
    server->form().txtReply->setText(QStringLiteral("old reply"));
    const qsizetype mark = logMark();
    EXPECT_EQ(send(1), hex("01 10 00 64 00 01 02 00 18 AE 7E"));
    EXPECT_EQ(server->exchange.CurrentQuestion, hex("01 10 00 64 00 01 02 00 18 AE 7E"));
    EXPECT_EQ(shownQuestion(), QStringLiteral("01 10 00 64 00 01 02 00 18 AE 7E"));
    EXPECT_EQ(shownReply(), QString());
    EXPECT_EQ(logSince(mark),
              (QStringList{QStringLiteral("T1:un: 24"), QStringLiteral("Sent :01 10 00 64 00 01 02 00 18 AE 7E")}));
    EXPECT_FALSE(state().OnlineError);
}

TEST_F(Send, SpanWithGapsSendsZeroRegisters)
{
    build({{"T1", "un", "100", "16"}, {"T1", "in", "101", "16"}, {"T2", "un", "104", "16"}});
    tank(1).Ullage.SetValue = 1;
    tank(1).Innage.SetValue = 2;
    tank(2).Ullage.SetValue = 3;
    const QByteArray frame = send(1);
    EXPECT_EQ(frame.size(), 19);
    EXPECT_EQ(frame, withCrc(hex("01 10 00 64 00 05 0A 00 01 00 02 00 00 00 00 00 03")));
}

TEST_F(Send, LaterRowOfOneRegisterWins)
{
    build({{"T1", "un", "100", "16"}, {"T2", "un", "100", "16"}});
    tank(1).Ullage.SetValue = 1;
    tank(2).Ullage.SetValue = 2;
    EXPECT_EQ(send(1), withCrc(hex("01 10 00 64 00 01 02 00 02")));
}

TEST_F(Send, EachRowSendsItsOwnTank)
{
    // Two tanks with one CompID: the CompID reaches only the later tank, but
    // each row still sends the value of its own.
    build({{"A", "un", "100", "16", "1", 1, 0, 5}, {"B", "un", "101", "16", "1", 1, 0, 5}});
    tank(1).Ullage.SetValue = 1;
    tank(2).Ullage.SetValue = 2;
    EXPECT_EQ(send(1), withCrc(hex("01 10 00 64 00 02 04 00 01 00 02")));
}

TEST_F(Send, ReadGroupSendsNothing)
{
    build({{"T1", "UN", "100"}});
    server->form().txtQuery->setText(QStringLiteral("question"));
    server->form().txtReply->setText(QStringLiteral("reply"));
    server->exchange.CurrentQuestion = query(1).Question;
    const qsizetype mark = logMark();
    EXPECT_EQ(send(1), QByteArray());
    EXPECT_EQ(shownQuestion(), QStringLiteral("question"));
    EXPECT_EQ(shownReply(), QStringLiteral("reply"));
    EXPECT_EQ(server->exchange.CurrentQuestion, query(1).Question);
    EXPECT_EQ(logSince(mark), QStringList());
    EXPECT_EQ(state().Section, QStringLiteral("CommunicationSend"));
}

TEST_F(Send, RawRegisterValues)
{
    struct Case {
        double setValue;
        double offset;
        double gain;
        const char* bytes;
        const char* logged;
    };
    const Case cases[] = {
        {12.75, 0.5, 0.5, "00 18", "24.5"}, {-3, 0, 1, "FF FD", "-3"},       {70000, 0, 1, "11 70", "70000"},
        {2.5, 0, 1, "00 02", "2.5"},        {3.5, 0, 1, "00 04", "3.5"},     {-2.5, 0, 1, "FF FE", "-2.5"},
        {65535, 0, 1, "FF FF", "65535"},    {65536, 0, 1, "00 00", "65536"}, {-32768, 0, 1, "80 00", "-32768"},
        {0, 0.5, 1, "00 00", "-0.5"},       {0, -3, 0.5, "00 06", "6"},
    };
    build({{"T1", "un", "100", "16"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setValue);
        tank(1).Ullage.SetValue = c.setValue;
        tank(1).Ullage.Offset = c.offset;
        tank(1).Ullage.Gain = c.gain;
        const qsizetype mark = logMark();
        EXPECT_EQ(server->GetData(1), hex(c.bytes));
        EXPECT_EQ(logSince(mark), QStringList{QStringLiteral("T1:un: ") + QString::fromLatin1(c.logged)});
        EXPECT_EQ(state().Section, QStringLiteral("GetData"));
    }
    tank(1).Ullage.SetValue = 3000000000.0;
    EXPECT_EQ(errorOf([&] { server->GetData(1); }), runtime::err::Overflow);
}

TEST_F(Send, SourcesOfTheCodes)
{
    build({
        {"T1", "pr", "100", "16"}, // plain slot: its one value
        {"T1", "UN", "101", "16"}, // read slot in a write group: nothing to send
        {"T1", "gl", "102", "16"}, // text slot: never writable
        {"T1", "tn", "103", "16"}, // not sent
        {"T1", "WC", "104", "16"},
        {"S1", "df", "105", "16", "1", 0.01, 0},
    });
    tank(1).Pressure.Value = 7;
    tank(1).Ullage.SetValue = 9;
    tank(1).Ullage.Value = 9;
    tank(1).Gradelabel.Value = QStringLiteral("Crude");
    state().ShipValuesOut[Ship::DraftFore].Value = 7.5;
    server->exchange.CurrentQuery = 1;
    const qsizetype mark = logMark();
    EXPECT_EQ(server->CreateStringToSend(), hex("00 07 00 00 00 00 00 00 00 00 02 EE"));
    EXPECT_EQ(state().Section, QStringLiteral("GetData"));
    EXPECT_EQ(logSince(mark), (QStringList{QStringLiteral("T1:pr: 7"), QStringLiteral("T1:UN: 9"),
                                           QStringLiteral("T1:gl: Crude"), QStringLiteral("S1:df: 750")}));
}

TEST_F(Send, ShipValuesWithoutASetUp)
{
    // A ship value that no row set up has gain 0: its quotient is an error,
    // whether or not it would be sent.
    build({{"T1", "un", "100", "16"}, {"T1", "to", "101", "16"}});
    state().ShipValuesOut[Ship::TotalRate] = core::ShipValue{};
    EXPECT_EQ(errorOf([&] { server->GetData(2); }), runtime::err::DivisionByZero);
    // Set up by hand, it names tank 0 in its log line.
    state().ShipValuesOut[Ship::TotalRate].Gain = 1;
    state().ShipValuesOut[Ship::TotalRate].Value = 4;
    const qsizetype mark = logMark();
    EXPECT_EQ(server->GetData(2), hex("00 00"));
    EXPECT_EQ(logSince(mark), QStringList{QStringLiteral(":to: 4")});
}

TEST_F(Send, QuestionThatCannotBeBuiltIsNotSent)
{
    struct Case {
        const char* name;
        std::function<void()> spoil;
        QStringList report;
    };
    const Case cases[] = {
        {"ship value never put",
         [] {},
         {QStringLiteral("Error# 6, Section: GetData"), Indent + QStringLiteral("Overflow")}},
        {"gain 0",
         [this] {
             state().ShipValuesOut[Ship::DraftFore].Value = 1;
             state().ShipValuesOut[Ship::DraftFore].Gain = 0;
         },
         {QStringLiteral("Error# 11, Section: GetData"), Indent + QStringLiteral("Division by zero")}},
        {"register no number",
         [this] {
             state().ShipValuesOut[Ship::DraftFore].Value = 1;
             state().SDRows[2].Link3 = QStringLiteral("x");
         },
         {QStringLiteral("Error by: server_unit_test, Section: GetData"), Indent + QStringLiteral("Type mismatch"),
          Indent + QStringLiteral("Action: The file was not found or could be missing some data")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Group 1 writes tank T1 and the fore draught; group 2 another slave.
        build({{"T1", "un", "100", "16", "1"}, {"S1", "df", "101", "16", "1"}, {"T2", "un", "100", "16", "2"}});
        tank(1).Ullage.SetValue = 1;
        tank(3).Ullage.SetValue = 2;
        c.spoil();
        const QByteArray previous = hex("01 03 00 64 00 03 44 14");
        server->exchange.CurrentQuestion = previous;
        server->form().txtQuery->setText(QStringLiteral("previous"));
        state().OnlineError = false;
        const qsizetype mark = logMark();
        EXPECT_EQ(send(1), QByteArray());
        EXPECT_EQ(server->exchange.CurrentQuestion, previous);
        EXPECT_EQ(shownQuestion(), QStringLiteral("previous"));
        EXPECT_TRUE(state().OnlineError);
        const QStringList lines = logSince(mark);
        EXPECT_TRUE(lines.filter(QStringLiteral("Sent :")).isEmpty());
        EXPECT_EQ(lines.mid(lines.size() - c.report.size()), c.report);
        // The next group goes out as usual.
        EXPECT_EQ(send(2), withCrc(hex("02 10 00 64 00 01 02 00 02")));
    }
    EXPECT_EQ(state().OnlineErrorDescription, QStringLiteral("The file was not found or could be missing some data"));
}

// A closed port (one that a switch or a hang-up could not open again) is
// opened again by a time-out only: a write frame is not sent to it, and
// costs neither a report nor an opening per frame.
// A write frame that is due on a closed port is reported as one (the
// reporter's 8018, which clients read as the error text), and the port is
// opened again: the frame goes out when that succeeds, and is not sent when
// the device has gone.
TEST_F(Send, AFrameDueOnAClosedPortIsReportedAndGoesOutWhenThePortOpensAgain)
{
    build({{"T1", "un", "100", "16"}});
    tank(1).Ullage.SetValue = 24;
    const QString gone = path(QStringLiteral("gone"));
    const struct {
        bool deviceThere;
        const char* attempt;
        QByteArray onTheLine;
    } cases[] = {
        {true, "Comport # 5 opened again", hex("01 10 00 64 00 01 02 00 18 AE 7E")},
        {false, "Comport # 5 not opened again (The port <folder>/ports/COM5 cannot be opened: No such file or directory)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attempt);
        ASSERT_TRUE(harness::linkPort(folder.path(), 5, c.deviceThere ? pty->slavePath() : gone));
        server->msCom1().setPortOpen(false);
        state().OnlineError = false;
        state().OnlineErrorDescription.clear();
        const qsizetype mark = logMark();
        EXPECT_EQ(send(1), c.onTheLine);
        EXPECT_EQ(server->msCom1().portOpen(), c.deviceThere);
        EXPECT_TRUE(state().OnlineError);
        EXPECT_EQ(state().OnlineErrorDescription, QStringLiteral("The comport wasn't open.... Opening!"));
        QStringList expected{QStringLiteral("Error by: MSComm, Section: CommunicationSend"),
                             Indent + QStringLiteral("Operation valid only when the port is open"),
                             Indent + QStringLiteral("Action: The comport wasn't open.... Opening!"),
                             QString::fromLatin1(c.attempt).replace(QStringLiteral("<folder>"), folder.path())};
        if (c.deviceThere)
            expected << QStringLiteral("Sent :01 10 00 64 00 01 02 00 18 AE 7E");
        EXPECT_EQ(logSince(mark).filter(QRegularExpression(QStringLiteral("^(Error|Comport|Sent|  )"))), expected);
    }
}

} // namespace
