// The CompID index: which CompIDs reach which tank, the fatal line for a
// CompID that is not in the table (which no longer ends the server but
// raises error 9 to the caller), and the Exist answers that never fail.
#include "core_fixture.h"

using namespace automation;
using namespace core_test;

namespace {

const QString NotInFile = QStringLiteral(" It does NOT exist in SDfile!");
const QString OutOfBounds = QStringLiteral(" which is out of bounds!");
const QString BelowZero = QStringLiteral(" which is lower than 0 (zero)!");

struct Query {
    int32_t compId;
    int32_t tankIndex; // 0: not in the table
    QString piece;     // the fatal line's ending when not in the table
};

struct IndexCase {
    const char* name;
    std::vector<int32_t> compIds; // tanks 1, 2, ... in table order
    bool buildRaises;
    std::vector<Query> queries;
};

// Short test names in listings.
inline void PrintTo(const IndexCase& c, std::ostream* os)
{
    *os << c.name;
}

const IndexCase cases[] = {
    {"EmptyTable", {}, false, {{0, 0, NotInFile}, {1, 0, OutOfBounds}, {-1, 0, BelowZero}}},
    // Element 0 writes entry 0 first, so a tank with CompID 0 takes it over.
    {"TankWithCompIDZero", {0, 3}, false, {{0, 1, {}}, {3, 2, {}}, {2, 0, NotInFile}}},
    {"SameCompIDTwiceLaterTankWins", {5, 5, 6}, false, {{5, 2, {}}, {6, 3, {}}}},
    {"GapBetweenTenAndFifteen",
     {10, 15},
     false,
     {{10, 1, {}}, {15, 2, {}}, {12, 0, NotInFile}, {0, 0, NotInFile}, {16, 0, OutOfBounds}}},
    {"HugeCompID",
     {7, INT32_MAX},
     false,
     {{7, 1, {}}, {INT32_MAX, 2, {}}, {INT32_MAX - 1, 0, NotInFile}, {INT32_MIN, 0, BelowZero}}},
    // Every other tank is indexed before the negative CompID raises error 9.
    {"NegativeCompIDInTheTable",
     {4, -5, 9},
     true,
     {{4, 1, {}}, {9, 3, {}}, {-5, 0, BelowZero}, {10, 0, OutOfBounds}}},
};

class CompIdIndex : public CoreTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(CompIdIndex, SearchExistsAndTheMembersAgree)
{
    const IndexCase& c = GetParam();
    openLog(1);
    state().Tanks = std::vector<core::TankRecord>(1);
    for (int32_t id : c.compIds) {
        core::TankRecord t;
        t.CompID = id;
        t.Ullage.Value = 100.0 + static_cast<double>(state().Tanks->size()); // tells the tanks apart
        t.Ullage.Exist = true;
        state().Tanks->push_back(t);
    }
    state().TankCount = static_cast<int16_t>(c.compIds.size());
    EXPECT_EQ(errorOf([&] { core->CreateCompIDToIndexArray(); }),
              c.buildRaises ? runtime::err::SubscriptOutOfRange : 0);
    EXPECT_EQ(state().Section, QStringLiteral("CreateCompIDToIndexArray"));
    // Sparse: one entry per tank (and entry 0), whatever the CompIDs are.
    EXPECT_LE(state().CompIDToIndex.entries.size(), c.compIds.size() + 1);

    auto online = newOnline();
    QStringList expectedLog;
    for (const Query& q : c.queries) {
        SCOPED_TRACE(q.compId);
        std::vector<Variant> args{Variant(q.compId)};
        const Variant exists = online->invoke(QStringLiteral("ExistsCompID"), Method, args);
        args = {Variant(q.compId)};
        const Variant existUllage = online->invoke(QStringLiteral("ExistUllage"), PropertyGet, args);
        EXPECT_EQ(core->ExistsCompID(q.compId), q.tankIndex > 0);
        EXPECT_EQ(exists, Variant(q.tankIndex > 0));
        EXPECT_EQ(existUllage, Variant(q.tankIndex > 0));

        if (q.tankIndex > 0) {
            EXPECT_EQ(core->SearchCompID(q.compId), q.tankIndex);
            args = {Variant(q.compId)};
            EXPECT_EQ(online->invoke(QStringLiteral("Ullage"), PropertyGet, args), Variant(100.0 + q.tankIndex));
            continue;
        }
        const QString text = QStringLiteral("Tried to adress CompID: ") + QString::number(q.compId) + q.piece;
        try {
            core->SearchCompID(q.compId);
            ADD_FAILURE() << "SearchCompID returned";
        } catch (const runtime::Error& e) {
            EXPECT_EQ(e.number(), runtime::err::SubscriptOutOfRange);
            EXPECT_EQ(e.description(), text);
        }
        expectedLog << QStringLiteral("FATAL ERROR - Section: Search CompID. ") + text;
        // Every per-tank member but the Exist ones looks the CompID up the same way.
        for (const char* member : {"ErrorUllage", "Ullage", "UllageSDNumber", "Gradelabel"}) {
            args = {Variant(q.compId)};
            EXPECT_EQ(errorOf([&] { online->invoke(QLatin1String(member), PropertyGet, args); }),
                      runtime::err::SubscriptOutOfRange)
                << member;
            expectedLog << QStringLiteral("FATAL ERROR - Section: Search CompID. ") + text;
        }
        args = {Variant(q.compId), Variant(1.0)};
        EXPECT_EQ(errorOf([&] { online->invoke(QStringLiteral("Ullage"), PropertyPut, args); }),
                  runtime::err::SubscriptOutOfRange);
        expectedLog << QStringLiteral("FATAL ERROR - Section: Search CompID. ") + text;
    }
    // One line per lookup, without "Ending....", and the server lives on.
    EXPECT_EQ(logLines(), expectedLog);
    EXPECT_EQ(processEnds, 0);
    EXPECT_TRUE(processExitCodes.empty());
}

INSTANTIATE_TEST_SUITE_P(Core, CompIdIndex, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

TEST_F(CoreTest, ARebuildDiscardsTheEarlierIndex)
{
    useTanks({10, 20});
    EXPECT_TRUE(core->ExistsCompID(20));
    useTanks({10});
    EXPECT_FALSE(core->ExistsCompID(20));
    EXPECT_EQ(state().CompIDToIndex.upperBound, 10);
}

TEST_F(CoreTest, WithoutAnIndexTheLookUpsRaiseErrorNineAndLogNothing)
{
    openLog(4);
    EXPECT_EQ(errorOf([&] { core->SearchCompID(1); }), runtime::err::SubscriptOutOfRange);
    EXPECT_EQ(errorOf([&] { core->ExistsCompID(1); }), runtime::err::SubscriptOutOfRange);
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(CoreTest, DebugLevelZeroHidesTheFatalLineButTheCallerStillGetsErrorNine)
{
    openLog(0);
    useTanks({10});
    EXPECT_EQ(errorOf([&] { core->SearchCompID(11); }), runtime::err::SubscriptOutOfRange);
    EXPECT_TRUE(logLines().isEmpty());
}

} // namespace
