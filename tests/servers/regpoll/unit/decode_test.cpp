// The checks of a Modbus reply in their order, the marking of the query's
// rows on a failure, the cutting of register values and the mean
// temperature limit.
#include "regpoll_fixture.h"

#include "tests/harness/pty.h"

using namespace regpoll_test;

namespace {

// Unit tests that call the server's DecodeReceivedString directly on hand-made Modbus replies and
// then read the tank slots, the verify() text and the log lines written after a mark. Each test
// first builds a query table from rows given as tank, code, register and, where needed, function,
// slave and gain, then points the exchange at one query with ask(). The failure cases show the
// order of the checks: a time-out comes first, even over a whole good reply, then length, which
// also catches exception answers, then checksum, header and byte count. Mean-temperature limits,
// error slots, port switches and thrown program errors get tests of their own.
class Decode : public Regpoll {
protected:
    void SetUp() override
    {
        Regpoll::SetUp();
        // Question 01 03 00 64 00 03: registers 100 to 102 of slave 1.
        build({{"T1", "UN", "100", "3", "1", 0.01}, {"T1", "TA", "101", "3", "1", 0.1}, {"T2", "VO", "102"}});
        ask(1);
    }

    // Copies the query number and its built question into the exchange; the header and byte-count
    // checks compare the reply with this question, so call it after every build().
    void ask(int16_t q)
    {
        server->exchange.CurrentQuery = q;
        server->exchange.CurrentQuestion = query(q).Question;
    }

    // timedOut stands for the wait having expired, whatever bytes arrived.
    void decode(QByteArray reply, bool timedOut = false) { server->DecodeReceivedString(reply, timedOut); }

    // Values 2.00, -20.0 and -1 for the three rows.
    static QByteArray goodReply() { return withCrc(hex("01 03 06 00 C8 FF 38 FF FF")); }

    // Only the error texts of the three rows that SetUp builds, in row order.
    QStringList errorTexts() { return {tank(1).Ullage.ErrorDesc, tank(1).TempAverage.ErrorDesc, tank(2).Volume.ErrorDesc}; }
};

TEST_F(Decode, GoodReplyStoresEveryRow)
{
    state().DebugLevel = 3;
    const qsizetype mark = logMark();
    // 00 C8 is 200, times gain 0.01 gives 2.00; FF 38 is -200, times 0.1 gives -20.0; FF FF is -1
    // with the default gain.
    decode(goodReply());
    EXPECT_EQ(verify(), QStringLiteral("Reply is OK"));
    EXPECT_DOUBLE_EQ(tank(1).Ullage.Value, 2.0);
    EXPECT_DOUBLE_EQ(tank(1).TempAverage.Value, -20.0);
    EXPECT_EQ(tank(2).Volume.Value, -1.0); // registers are signed, whatever the code
    EXPECT_FALSE(tank(1).Ullage.Error || tank(1).TempAverage.Error || tank(2).Volume.Error);
    EXPECT_EQ(tank(1).Ullage.ErrorDesc, QStringLiteral("Startup")); // the text stays
    EXPECT_EQ(logSince(mark), (QStringList{QStringLiteral("T1:UN: 2"), QStringLiteral("T1:TA: -20"), QStringLiteral("T2:VO: -1")}));
}

TEST_F(Decode, RegistersAreFoundByTheirAddress)
{
    // Rows out of register order, a gap, and one register read twice.
    build({{"T1", "UN", "104"}, {"T2", "UN", "100"}, {"T3", "UN", "104"}});
    ask(1);
    // The question spans the lowest to the highest register: 0x64 is 100 and 5 registers reach
    // 104.
    ASSERT_EQ(server->exchange.CurrentQuestion.left(6), hex("01 03 00 64 00 05"));
    // Register 100 is the first word, 1, and register 104 is the fifth, 5, so both rows on 104
    // read 5.
    decode(withCrc(hex("01 03 0A 00 01 00 02 00 03 00 04 00 05")));
    EXPECT_EQ(tank(1).Ullage.Value, 5);
    EXPECT_EQ(tank(2).Ullage.Value, 1);
    EXPECT_EQ(tank(3).Ullage.Value, 5);
}

TEST_F(Decode, FailedChecksMarkEveryRowAndStoreNothing)
{
    QByteArray badCrc = goodReply();
    // Flips the lowest bit of the last CRC byte, so only the checksum check can fail.
    badCrc[badCrc.size() - 1] = static_cast<char>(badCrc.back() ^ 0x01);
    struct Case {
        const char* name;
        QByteArray reply;
        bool timedOut;
        const char* label;
        const char* slotText;
    };
    // The expected length is 3 header bytes, 2 per register and 2 CRC bytes, which is 11 here; the
    // short reply has 9 and the exception answer 5, so the length check catches it before the
    // header check.
    const Case cases[] = {
        {"time-out with a partial reply", hex("01 03 06"), true, "No reply received", "Timeout for "},
        {"time-out with a whole reply", goodReply(), true, "No reply received", "Timeout for "},
        {"short", withCrc(hex("01 03 06 00 C8 FF 38")), false, "Wrong message length", "Wrong message length "},
        {"exception answer", withCrc(hex("01 83 02")), false, "Wrong message length", "Wrong message length "},
        {"empty", QByteArray(), false, "Wrong message length", "Wrong message length "},
        {"checksum", badCrc, false, "Checksum is WRONG", "Checksum is WRONG "},
        {"other slave", withCrc(hex("02 03 06 00 C8 FF 38 FF FF")), false, "Received header not same as in question",
         "Received header not same as in question "},
        {"other function", withCrc(hex("01 04 06 00 C8 FF 38 FF FF")), false, "Received header not same as in question",
         "Received header not same as in question "},
        {"byte count", withCrc(hex("01 03 04 00 C8 FF 38 FF FF")), false,
         "Different number of data in question and answer", "Different number of data in question and answer "},
    };
    // Each case rebuilds the table so that marks and values from the previous case cannot carry
    // over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build({{"T1", "UN", "100", "3", "1", 0.01}, {"T1", "TA", "101", "3", "1", 0.1}, {"T2", "VO", "102"}});
        ask(1);
        // A failed check marks the rows and raises no error for the caller.
        ASSERT_EQ(errorOf([&] { decode(c.reply, c.timedOut); }), 0);
        EXPECT_EQ(verify(), QString::fromLatin1(c.label));
        const QString text = QString::fromLatin1(c.slotText);
        EXPECT_EQ(errorTexts(), (QStringList{text + QStringLiteral("T1:UN"), text + QStringLiteral("T1:TA"),
                                             text + QStringLiteral("T2:VO")}));
        EXPECT_TRUE(tank(1).Ullage.Error && tank(1).TempAverage.Error && tank(2).Volume.Error);
        // Still the built value of 0: no register was stored.
        EXPECT_EQ(tank(1).Ullage.Value, 0);
        EXPECT_EQ(tank(2).Volume.Value, 0);
    }
}

TEST_F(Decode, TimeOutSwitchesThePortCountAndLogsAfterTheMarks)
{
    // With the limit at 5, one time-out only raises the count to 1.
    server->settings.ErrorsBeforeSwitch = 5;
    state().DebugLevel = 3;
    const qsizetype mark = logMark();
    decode(QByteArray(), true);
    EXPECT_EQ(server->exchange.SwitchCount, 1);
    // Each row is marked and logged before the reply's own label.
    EXPECT_EQ(logSince(mark), (QStringList{QStringLiteral("Timeout for T1:UN"), QStringLiteral("Timeout for T1:TA"),
                                           QStringLiteral("Timeout for T2:VO"), QStringLiteral("No reply received")}));
    // Nothing here is a server-wide error.
    EXPECT_FALSE(state().OnlineError);
}

// The alternate port's device has gone: the rows are marked first, so no
// old value stays marked good; the failed switch is reported once, in its
// place, and the questions go on on the port that works, until the next
// switch point tries the alternate port again.
TEST_F(Decode, AFailedPortSwitchIsReportedOnceAndThePortThatWorksStays)
{
    server->settings.AlternateComPort = 2;
    server->settings.ComPort = QStringLiteral("1");
    // The pty's slave end stands in for port 1, so bytes written there can be read back.
    harness::PtyPair first;
    ASSERT_TRUE(harness::linkPort(folder.path(), 1, first.slavePath()));
    ASSERT_TRUE(harness::linkPort(folder.path(), 2, path(QStringLiteral("gone"))));
    server->msCom1().setCommPort(1);
    server->msCom1().setPortOpen(true);

    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // Cleared on each attempt, so the check below proves that each failed switch sets it
        // again.
        state().OnlineError = false;
        const qsizetype mark = logMark();
        EXPECT_EQ(errorOf([&] { decode(QByteArray(), true); }), 0);
        EXPECT_EQ(tank(1).Ullage.ErrorDesc, QStringLiteral("Timeout for T1:UN"));
        const QStringList lines = logSince(mark);
        EXPECT_EQ(lines.filter(QStringLiteral("Error by: MSComm, Section: SwitchCommPort")).size(), 1);
        EXPECT_EQ(lines.filter(QStringLiteral("Action: The comport selected: Com2, does not exist")).size(), 1);
        EXPECT_TRUE(lines.filter(QStringLiteral("Program error")).isEmpty());
        // The switch ends by going back to port 1 and opening it, as the last two log lines.
        EXPECT_EQ(lines.mid(lines.size() - 2),
                  (QStringList{QStringLiteral("Using Comport 1"), QStringLiteral("Opening comport # 1")}));
        EXPECT_TRUE(state().OnlineError);
        EXPECT_TRUE(server->msCom1().portOpen());
        EXPECT_EQ(server->msCom1().commPort(), 1);
    }

    // Port 1 still carries the questions.
    server->msCom1().output("?");
    EXPECT_EQ(first.readFor(100), QByteArray("?"));
    // Closed here, while the pty still exists.
    server->msCom1().setPortOpen(false);
}

TEST_F(Decode, ChecksumFailureLogsTheExchange)
{
    QByteArray reply = goodReply();
    reply.chop(2);
    // The log prints the calculated checksum as two raw characters, in the same way as the
    // received "AB".
    const QByteArray calculated = servers::LongToBytes(servers::crc16(reply), true, 2);
    reply += "AB";
    state().DebugLevel = 3;
    const qsizetype mark = logMark();
    // Expected length stays 11 because only the last two bytes were replaced.
    decode(reply);
    EXPECT_EQ(logSince(mark),
              (QStringList{
                  QStringLiteral("Checksum is WRONG T1:UN"),
                  QStringLiteral("Checksum is WRONG T1:TA"),
                  QStringLiteral("Checksum is WRONG T2:VO"),
                  QStringLiteral("Reply was WRONG."),
                  Indent + QStringLiteral("Ask                 :01 03 00 64 00 03 44 14") + Indent
                      + QStringLiteral("Reply               :01 03 06 00 C8 FF 38 FF FF 41 42") + Indent
                      + QStringLiteral("Checksum recieved   :AB"),
                  Indent + QStringLiteral("Checksum calculated :") + QString::fromLatin1(calculated),
                  Indent + QStringLiteral("Got Length: 11"),
                  QString(),
              }));
}

TEST_F(Decode, WithoutChecksumCheckAWrongCrcIsStored)
{
    server->settings.NoChecksumCheck = true;
    QByteArray reply = goodReply();
    reply.chop(2);
    reply += hex("00 00");
    // The zero CRC passes and the values are stored as from a good reply.
    decode(reply);
    EXPECT_EQ(verify(), QStringLiteral("Reply is OK"));
    EXPECT_DOUBLE_EQ(tank(1).Ullage.Value, 2.0);
    EXPECT_FALSE(tank(1).Ullage.Error);
}

TEST_F(Decode, MeanTemperatureBelowTheLimitIsRejected)
{
    // -275, -274 and -549 (x 0.5 = -274.5, rounds to -274), then a level.
    build({{"T1", "TA", "100"}, {"T2", "TA", "101"}, {"T3", "TA", "102", "3", "1", 0.5}, {"T4", "UN", "103"}});
    ask(1);
    // The limit lies between -275, rejected, and -274, kept; the stored -274.5 shows the scaled
    // value is kept, not the rounded one; 00 05 is the level 5.
    decode(withCrc(hex("01 03 08 FE ED FE EE FD DB 00 05")));
    EXPECT_TRUE(tank(1).TempAverage.Error);
    EXPECT_EQ(tank(1).TempAverage.ErrorDesc, QStringLiteral("Incorrect mean temperature value T1:TA"));
    // A rejected temperature keeps no value and leaves the other rows stored.
    EXPECT_EQ(tank(1).TempAverage.Value, 0);
    EXPECT_EQ(tank(2).TempAverage.Value, -274);
    EXPECT_FALSE(tank(2).TempAverage.Error);
    EXPECT_EQ(tank(3).TempAverage.Value, -274.5);
    EXPECT_EQ(tank(4).Ullage.Value, 5);
    EXPECT_EQ(verify(), QStringLiteral("Reply is OK"));
}

TEST_F(Decode, MarksOnlyCodesThatHaveAnErrorSlot)
{
    // A written row inside a read group and a total rate have none; a
    // flexible slot is marked although no row set it up.
    build({{"T1", "un", "100"}, {"T1", "TO", "101"}, {"T1", "F1", "102"}, {"T1", "we", "103"}, {"S1", "DF", "104"}});
    ask(1);
    // All five rows share query 1, so one time-out meets all five of them.
    ASSERT_EQ(query(1).RowCount, 5);
    state().DebugLevel = 3;
    const qsizetype mark = logMark();
    decode(QByteArray(), true);
    // Of the five codes, only F1, we and DF get a mark and a log line.
    EXPECT_FALSE(tank(1).Ullage.Error);
    EXPECT_TRUE(tank(1).Flexible1.Error);
    EXPECT_FALSE(tank(1).Flexible1.Exist);
    EXPECT_TRUE(tank(1).Weight.Error);
    EXPECT_EQ(tank(2).Innage.ErrorDesc, QStringLiteral("Timeout for S1:DF"));
    EXPECT_EQ(logSince(mark), (QStringList{QStringLiteral("Timeout for T1:F1"), QStringLiteral("Timeout for T1:we"),
                                           QStringLiteral("Timeout for S1:DF"), QStringLiteral("No reply received")}));
}

TEST_F(Decode, OtherErrorsAreProgramErrorsForTheCaller)
{
    // A register text that is no number: the rows before it stay stored.
    state().SDRows[2].Link3 = QStringLiteral("x");
    const qsizetype mark = logMark();
    // Rows are decoded in order, so an error on a later row leaves the earlier rows stored and is
    // reported to the caller as an error code.
    EXPECT_EQ(errorOf([&] { decode(goodReply()); }), runtime::err::TypeMismatch);
    EXPECT_DOUBLE_EQ(tank(1).Ullage.Value, 2.0);
    EXPECT_EQ(tank(2).Volume.Value, 0);
    // Exactly one "Program error" line is logged for the thrown error.
    EXPECT_EQ(logSince(mark).filter(QStringLiteral("Program error")), QStringList{QStringLiteral("Program error")});

    // A query index beyond the list (a restart during the wait).
    server->exchange.CurrentQuery = 9;
    // Query 9 is past the one query that the table holds.
    EXPECT_EQ(errorOf([&] { decode(goodReply()); }), runtime::err::SubscriptOutOfRange);
}

} // namespace
