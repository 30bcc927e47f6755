// The question groups of the Modbus master: which rows share one question,
// the read questions and write headers on the wire, the question lists in
// the window, and a reading without rows.
#include "regpoll_fixture.h"

using namespace regpoll_test;

namespace {

// Expected shape of one question group: firstRow and rowCount are 1-based row positions,
// firstRegister is the lowest register of the span, and lastAddress is the highest register as
// text.
struct Group {
    int32_t firstRow;
    int32_t rowCount;
    int32_t firstRegister;
    const char* lastAddress;
    const char* question; // without CRC; empty for a write group
    const char* header;   // empty for a read group
};

// One table entry holds the rows given to the builder and the groups it must yield, in order.
struct GroupCase {
    const char* name;
    std::vector<Row> rows;
    std::vector<Group> groups;
};

// Each case rebuilds the questions from its rows and checks every group against the table. A span
// counts from the lowest to the highest register inclusive, gaps included. The limit shown is 125
// for a read and 123 for a write.
TEST_F(Regpoll, RowsGroupIntoQuestions)
{
    // Read numbers: registers 0 and 124 span 125 (00 7D) and share one read, but 0 and 125 would
    // span 126 and split. 100 after 200 spans 101 (00 65) from 100, while 75 after 200 would span
    // 126 and starts a new group. Write numbers: 0 to 122 spans 123 (00 7B) with 246 data bytes
    // (F6), and 0 to 123 splits. Slave texts 1 and 01 share a group, function texts 3 and 03 do
    // not. The first row's case, not its function, picks read question or write header.
    const GroupCase cases[] = {
        {"three registers",
         {{"T1", "UN", "100"}, {"T1", "IN", "101"}, {"T2", "UN", "102"}},
         {{1, 3, 100, "102", "01 03 00 64 00 03", ""}}},
        {"125 registers in one read",
         {{"T1", "UN", "0"}, {"T1", "IN", "124"}},
         {{1, 2, 0, "124", "01 03 00 00 00 7D", ""}}},
        {"126 registers are two reads",
         {{"T1", "UN", "0"}, {"T1", "IN", "125"}},
         {{1, 1, 0, "0", "01 03 00 00 00 01", ""}, {2, 1, 125, "125", "01 03 00 7D 00 01", ""}}},
        {"a lower register extends the group down",
         {{"T1", "UN", "200"}, {"T1", "IN", "100"}},
         {{1, 2, 100, "200", "01 03 00 64 00 65", ""}}},
        {"down only while the span holds",
         {{"T1", "UN", "200"}, {"T1", "IN", "75"}},
         {{1, 1, 200, "200", "01 03 00 C8 00 01", ""}, {2, 1, 75, "75", "01 03 00 4B 00 01", ""}}},
        {"alternating slaves never share",
         {{"T1", "UN", "100", "3", "1"}, {"T2", "UN", "101", "3", "2"}, {"T3", "UN", "102", "3", "1"}},
         {{1, 1, 100, "100", "01 03 00 64 00 01", ""},
          {2, 1, 101, "101", "02 03 00 65 00 01", ""},
          {3, 1, 102, "102", "01 03 00 66 00 01", ""}}},
        {"function codes compare as text",
         {{"T1", "UN", "100", "3"}, {"T1", "IN", "101", "03"}},
         {{1, 1, 100, "100", "01 03 00 64 00 01", ""}, {2, 1, 101, "101", "01 03 00 65 00 01", ""}}},
        {"slaves compare as numbers",
         {{"T1", "UN", "100", "3", "1"}, {"T1", "IN", "101", "3", "01"}},
         {{1, 2, 100, "101", "01 03 00 64 00 02", ""}}},
        {"a written row joins a read group, which stays a read",
         {{"T1", "UN", "100"}, {"T1", "un", "101"}},
         {{1, 2, 100, "101", "01 03 00 64 00 02", ""}}},
        {"one register twice",
         {{"T1", "UN", "100"}, {"T2", "UN", "100"}},
         {{1, 2, 100, "100", "01 03 00 64 00 01", ""}}},
        {"123 registers in one write",
         {{"T1", "un", "0", "16"}, {"T1", "in", "122", "16"}},
         {{1, 2, 0, "122", "", "01 10 00 00 00 7B F6"}}},
        {"124 registers are two writes",
         {{"T1", "un", "0", "16"}, {"T1", "in", "123", "16"}},
         {{1, 1, 0, "0", "", "01 10 00 00 00 01 02"}, {2, 1, 123, "123", "", "01 10 00 7B 00 01 02"}}},
        {"writes extend down within 123",
         {{"T1", "un", "122", "16"}, {"T1", "in", "0", "16"}, {"T1", "ic", "123", "16"}},
         {{1, 2, 0, "122", "", "01 10 00 00 00 7B F6"}, {3, 1, 123, "123", "", "01 10 00 7B 00 01 02"}}},
        {"the first row's case decides the span",
         {{"T1", "UN", "0", "16"}, {"T1", "un", "124", "16"}, {"T2", "un", "200", "16"}, {"T2", "UN", "323", "16"}},
         {{1, 2, 0, "124", "01 10 00 00 00 7D", ""}, {3, 1, 200, "200", "", "01 10 00 C8 00 01 02"},
          {4, 1, 323, "323", "01 10 01 43 00 01", ""}}},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        setRows(c.rows);
        server->QueryCreate();
        // QueryCount is a 16-bit count, so the expected size is cast. Each list below has one
        // element more than the group count because element 0 holds no group and groups are
        // numbered from 1.
        ASSERT_EQ(server->questions.QueryCount, static_cast<int16_t>(c.groups.size()));
        ASSERT_EQ(server->questions.Queries.size(), c.groups.size() + 1);
        ASSERT_EQ(server->questions.QueryFirstRow.size(), c.groups.size() + 1);
        ASSERT_EQ(server->QueryFirstRegister.size(), c.groups.size() + 1);
        for (std::size_t i = 0; i < c.groups.size(); ++i) {
            const Group& g = c.groups[i];
            const int q = static_cast<int>(i) + 1;
            SCOPED_TRACE(q);
            EXPECT_EQ(server->questions.QueryFirstRow[std::size_t(q)], g.firstRow);
            EXPECT_EQ(query(q).RowCount, g.rowCount);
            EXPECT_EQ(server->QueryFirstRegister[std::size_t(q)], g.firstRegister);
            EXPECT_EQ(query(q).LastAddress, QString::fromLatin1(g.lastAddress));
            // A write group has no read question, so an empty expected text must match an empty
            // QByteArray rather than withCrc of nothing.
            EXPECT_EQ(query(q).Question, *g.question ? withCrc(hex(g.question)) : QByteArray());
            // Write headers are compared without a CRC, since the data and the CRC follow only
            // when the group is sent.
            EXPECT_EQ(query(q).SendHeader, hex(g.header));
        }
    }
}

// Both rows share slave 5 and function 16, so they form one group. Definition (the function text),
// Number (the slave), Tag and DataCode all come from row 1, although row 2 has another tag and
// another case.
TEST_F(Regpoll, GroupTakesItsFieldsFromItsFirstRow)
{
    setRows({{"T7", "un", "300", "16", "5"}, {"T8", "UN", "301", "16", "5"}});
    server->QueryCreate();
    ASSERT_EQ(server->questions.QueryCount, 1);
    EXPECT_EQ(query(1).Definition, QStringLiteral("16"));
    EXPECT_EQ(query(1).Number, 5);
    EXPECT_EQ(query(1).Tag, QStringLiteral("T7"));
    EXPECT_EQ(query(1).DataCode, QStringLiteral("un"));
    // Element 0 holds no group.
    EXPECT_EQ(query(0).RowCount, 0);
    EXPECT_TRUE(query(0).Question.isEmpty() && query(0).SendHeader.isEmpty());
}

// Groups are numbered across reads and writes together: the read on slave 1, the write, then the
// read on slave 2 become groups 1, 2 and 3. So txtAsk lists 1 and 3 with their CRCs, and txtSend
// lists 2 as a bare header. Register 100 on another slave or function never merges.
TEST_F(Regpoll, QuestionListsNumberGroupsInBothDirections)
{
    setRows({{"T1", "UN", "100", "3", "1"}, {"T2", "un", "100", "16", "1"}, {"T3", "UN", "100", "3", "2"}});
    const qsizetype mark = logMark();
    server->QueryCreate();
    EXPECT_EQ(asked(), QStringLiteral("1: 01 03 00 64 00 01 C5 D5\n3: 02 03 00 64 00 01 C5 E6\n"));
    EXPECT_EQ(sendList(), QStringLiteral("2: 01 10 00 64 00 01 02\n"));
    // The last read question's CRC named its section last.
    EXPECT_EQ(logSince(mark).filter(QStringLiteral("SUCCESS")), QStringList{QStringLiteral("SUCCESS - Section: CalcCRC")});
}

// With no read group no CRC is computed, so QueryCreate stays the only section named in the log.
TEST_F(Regpoll, OnlyWriteGroupsLeaveTheSectionOfTheQuestionBuilder)
{
    setRows({{"T1", "un", "100", "16"}});
    const qsizetype mark = logMark();
    server->QueryCreate();
    EXPECT_EQ(asked(), QString());
    EXPECT_EQ(logSince(mark), QStringList{QStringLiteral("SUCCESS - Section: QueryCreate")});
}

// CommonData is reset to a single entry whatever its former size, here from 3 to 1.
TEST_F(Regpoll, EveryReadingEmptiesTheCommonData)
{
    state().CommonData = std::vector<core::CommonDataEntry>(3);
    setRows({{"T1", "UN"}});
    server->QueryCreate();
    ASSERT_TRUE(state().CommonData.has_value());
    EXPECT_EQ(state().CommonData->size(), 1u);
}

// CommonData is grown to 2 after a first build, so the later size of 1 shows that an empty build
// still resets it. The build must raise no error and leave every list with only its element 0.
TEST_F(Regpoll, ReadingWithoutRowsGivesNoGroups)
{
    setRows({{"T1", "UN"}});
    server->QueryCreate();
    state().CommonData->resize(2);

    setRows({});
    const qsizetype mark = logMark();
    ASSERT_EQ(errorOf([&] { server->QueryCreate(); }), 0);
    EXPECT_EQ(server->questions.QueryCount, 0);
    EXPECT_EQ(server->questions.Queries.size(), 1u);
    EXPECT_EQ(server->questions.QueryFirstRow, std::vector<int32_t>{0});
    EXPECT_EQ(server->QueryFirstRegister, std::vector<int32_t>{0});
    EXPECT_EQ(state().CommonData->size(), 1u);
    EXPECT_EQ(asked(), QString());
    EXPECT_EQ(sendList(), QString());
    EXPECT_EQ(logSince(mark), QStringList{QStringLiteral("SUCCESS - Section: QueryCreate")});
}

// Register, function and slave texts must parse as numbers. Any one that does not makes
// QueryCreate raise TypeMismatch rather than skipping the row, as out-of-range rows are skipped.
TEST_F(Regpoll, LinksThatAreNoNumbersFailTheBuilder)
{
    struct Case {
        Row row;
        int32_t error;
    };
    const Case cases[] = {
        {{"T1", "UN", "100", "3", "x"}, runtime::err::TypeMismatch},
        {{"T1", "UN", "r1", "3", "1"}, runtime::err::TypeMismatch},
        {{"T1", "UN", "100", "three", "1"}, runtime::err::TypeMismatch},
    };
    for (const Case& c : cases) {
        setRows({c.row});
        EXPECT_EQ(errorOf([&] { server->QueryCreate(); }), c.error) << c.row.reg << " " << c.row.function << " " << c.row.slave;
    }
}

TEST_F(Regpoll, RowsOutsideTheModbusLimitsAreNotPolled)
{
    // The low bytes of register 70000 would ask register 4464, those of
    // slave 300 slave 44; numbers past 16 or 32 bits would end the start.
    const qsizetype mark = logMark();
    build({
        {"T1", "UN", "100"},
        {"T2", "UN", "70000"},
        {"T1", "TA", "101"}, // follows a row that is not polled: a group of its own
        {"T3", "UN", "100", "3", "300"},
        {"T4", "un", "3000000000", "16"},
        {"T5", "un", "100", "16", "40000"},
        {"T6", "UN", "102"},
        {"T7", "UN", "100", "3", "0"}, // the broadcast, which no slave answers
        {"T8", "un", "65536", "16", "0"},
    });
    // Read rows take slaves 1-247, while the write rows here take 0-247, so slave 0 is refused
    // only for a read. Registers take 0-65535 for both, and each line names the row by its 1-based
    // position, tag and code.
    EXPECT_EQ(logSince(mark).filter(QStringLiteral("not polled")),
              (QStringList{
                  QStringLiteral("Row 2 (T2:UN): register 70000 is outside 0-65535, the row is not polled"),
                  QStringLiteral("Row 4 (T3:UN): slave 300 is outside 1-247, the row is not polled"),
                  QStringLiteral("Row 5 (T4:un): register 3000000000 is outside 0-65535, the row is not polled"),
                  QStringLiteral("Row 6 (T5:un): slave 40000 is outside 0-247, the row is not polled"),
                  QStringLiteral("Row 8 (T7:UN): slave 0 is outside 1-247, the row is not polled"),
                  QStringLiteral("Row 9 (T8:un): register 65536 is outside 0-65535, the row is not polled"),
              }));
    // Only rows 1, 3 and 7 are asked, each as a one-register read of 100, 101 and 102. So
    // QueryFirstRow is 1, 3, 7 after element 0.
    EXPECT_EQ(asked(), QStringLiteral("1: 01 03 00 64 00 01 C5 D5\n2: 01 03 00 65 00 01 94 15\n3: 01 03 00 66 00 01 64 15\n"));
    EXPECT_EQ(sendList(), QString());
    ASSERT_EQ(server->questions.QueryCount, 3);
    EXPECT_EQ(server->questions.QueryFirstRow, (std::vector<int32_t>{0, 1, 3, 7}));

    // A cycle's read questions, each answered with its register number.
    for (int16_t q = 1; q <= server->questions.QueryCount; ++q) {
        server->exchange.CurrentQuery = q;
        server->exchange.CurrentQuestion = query(q).Question;
        // The reply echoes slave and function, gives a byte count of 2 and returns the question's
        // own register bytes as the value, so each stored value equals its register number.
        QByteArray reply = withCrc(query(q).Question.left(2) + hex("02") + query(q).Question.mid(2, 2));
        server->DecodeReceivedString(reply, false);
    }
    // Row 3 still stores into tank 1 although it is a separate group, and row 7 fills T6, the
    // sixth tag to appear.
    EXPECT_EQ(tank(1).Ullage.Value, 100);
    EXPECT_EQ(tank(1).TempAverage.Value, 101);
    EXPECT_EQ(tank(6).Ullage.Value, 102);
    EXPECT_FALSE(tank(1).Ullage.Error || tank(1).TempAverage.Error || tank(6).Ullage.Error);
    // Tanks 2, 3 and 7 have only unpolled ullage rows, so each keeps the start-up error and value
    // 0.
    for (const int t : {2, 3, 7}) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(tank(t).Ullage.Error);
        EXPECT_EQ(tank(t).Ullage.ErrorDesc, QStringLiteral("Startup"));
        EXPECT_EQ(tank(t).Ullage.Value, 0);
    }
}

} // namespace
