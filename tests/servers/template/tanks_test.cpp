// The tank table build (one tank per tag, the server's set-up per row, the
// ship-value preset) and the common-data index.
#include "server_fixture.h"

using namespace server_test;

namespace {

using Tanks = ServerTest<StubServer>;

TEST_F(Tanks, OneTankPerTagInTheOrderOfFirstRows)
{
    setRows({{"T2", "UN"}, {"T1", "IN", "101", "3", "1", 1, 0, 55}, {"T2", "TA"}, {"t2", "UN", "102", "3", "1", 1, 0, 77},
             {"T1", "DE", "103", "3", "1", 1, 0, 99}});
    const qsizetype mark = logMark();
    server->CreateRealTanks(true);

    ASSERT_EQ(state().TankCount, 3);
    ASSERT_EQ(state().Tanks->size(), 4u);
    EXPECT_EQ(tank(0).Tag, QString());
    EXPECT_EQ(tank(1).Tag, QStringLiteral("T2"));
    EXPECT_EQ(tank(1).Name, QStringLiteral("Tank T2"));
    EXPECT_EQ(tank(1).Link2, QStringLiteral("1"));
    EXPECT_EQ(tank(1).CompID, 10001);
    EXPECT_EQ(tank(2).Tag, QStringLiteral("T1"));
    EXPECT_EQ(tank(2).CompID, 55); // the first row's CompID; row 5's 99 is not the tank's
    EXPECT_EQ(tank(3).Tag, QStringLiteral("t2")); // tags compare case-sensitively
    const std::vector<std::pair<int32_t, int32_t>> calls{{1, 1}, {2, 2}, {3, 1}, {4, 3}, {5, 2}};
    EXPECT_EQ(server->startups, calls);
    EXPECT_EQ(server->questions.RowTankIndex.size(), 6u);
    EXPECT_EQ(state().Section, QStringLiteral("CreateRealTanks"));
    EXPECT_EQ(logSince(mark), QStringList{QStringLiteral("SUCCESS - Section: CreateRealTanks")});
}

TEST_F(Tanks, RebuildDropsTheOldTableAndTheOldShipValueSetUp)
{
    setRows({{"A", "UN"}, {"B", "UN"}});
    server->CreateRealTanks(true);
    tank(1).Ullage.Value = 5;
    state().ShipValuesIn[core::Ship::GM] = core::ShipValue{true, true, 2.0, 3.0, 4.0, 7};
    state().ShipValuesOut[core::Ship::Trim].Value = 1.5;

    setRows({{"C", "UN"}});
    server->CreateRealTanks(true);
    ASSERT_EQ(state().TankCount, 1);
    EXPECT_EQ(tank(1).Tag, QStringLiteral("C"));
    EXPECT_EQ(tank(1).Ullage.Value, 0);
    EXPECT_EQ(server->questions.RowTankIndex.size(), 2u);
    for (const core::ShipValue& v : state().ShipValuesIn.values)
        EXPECT_EQ(v.Value, core::NoValue);
    for (const core::ShipValue& v : state().ShipValuesOut.values)
        EXPECT_EQ(v.Value, core::NoValue);
    // A ship value that no row of the new file names is set up no more: it
    // cannot be stored into the slot of a tank that no longer carries it.
    // Gain and offset stay until a row sets them anew.
    const core::ShipValue& gm = state().ShipValuesIn[core::Ship::GM];
    EXPECT_FALSE(gm.Exist || gm.Writable);
    EXPECT_EQ(gm.TankIndex, 0);
    EXPECT_EQ(gm.Gain, 2.0);
    EXPECT_EQ(gm.Offset, 3.0);

    // Without the preset the ship values keep what they held.
    state().ShipValuesOut[core::Ship::Trim].Value = 1.5;
    server->CreateRealTanks(false);
    EXPECT_EQ(state().ShipValuesOut[core::Ship::Trim].Value, 1.5);
}

TEST_F(Tanks, NoRowsGiveAnEmptyTable)
{
    setRows({});
    server->CreateRealTanks(true);
    EXPECT_EQ(state().TankCount, 0);
    EXPECT_EQ(state().Tanks->size(), 1u);
    EXPECT_EQ(server->questions.RowTankIndex, std::vector<int32_t>{0});
    EXPECT_TRUE(server->startups.empty());
}

TEST_F(Tanks, StartupErrorStopsTheBuildAtItsRow)
{
    class Failing : public StubServer {
    public:
        void Startup(int32_t row, int32_t tank) override
        {
            StubServer::Startup(row, tank);
            if (row == 2)
                runtime::raise(runtime::err::SubscriptOutOfRange);
        }
    };
    Failing failing;
    setRows({{"A", "UN"}, {"B", "UN"}, {"C", "UN"}});
    failing.core.state.SDRows = state().SDRows;
    EXPECT_EQ(errorOf([&] { failing.CreateRealTanks(true); }), runtime::err::SubscriptOutOfRange);
    EXPECT_EQ(failing.core.state.TankCount, 2);
    EXPECT_EQ(failing.startups.size(), 2u);
}

TEST_F(Tanks, CommonDataIndexFindsOrAppends)
{
    state().CommonData = std::vector<core::CommonDataEntry>(1);
    EXPECT_EQ(server->CommonDataIndex(1), 1);
    EXPECT_EQ(server->CommonDataIndex(27), 2);
    EXPECT_EQ(server->CommonDataIndex(1), 1);
    ASSERT_EQ(state().CommonData->size(), 3u);
    EXPECT_EQ((*state().CommonData)[1].Type, automation::Variant(int32_t(1)));
    EXPECT_TRUE((*state().CommonData)[1].Value.isEmpty());

    // Keys compare as values, whatever type a client gave them; entry 0 is never searched.
    (*state().CommonData)[0].Type = automation::Variant(int32_t(5));
    (*state().CommonData)[2].Type = automation::Variant(5.0);
    EXPECT_EQ(server->CommonDataIndex(5), 2);
    (*state().CommonData)[2].Type = automation::Variant(QStringLiteral("6"));
    EXPECT_EQ(server->CommonDataIndex(6), 2);
    (*state().CommonData)[2].Type = automation::Variant(QStringLiteral("six"));
    EXPECT_EQ(server->CommonDataIndex(6), 3);

    // No list before the first reading of the tank definition file.
    state().CommonData.reset();
    EXPECT_EQ(errorOf([&] { server->CommonDataIndex(1); }), runtime::err::SubscriptOutOfRange);
}

} // namespace
