// The level-rate filter: the published rate per hour times 100 from an
// alpha-beta filter over the tank's level and its sample times.
#include "core_fixture.h"

#include <chrono>
#include <thread>

using namespace core_test;

namespace {

class LevelRate : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        useTanks({1});
        tank(1).Tag = QStringLiteral("TANK1");
        tank(1).ComputeLevelRate = true;
    }

    static void read(core::MeasuredSlot& slot) { slot.Exist = true; slot.Writable = false; }

    // A level reading stored at `seconds`, then the end-of-cycle step.
    void step(core::MeasuredSlot& slot, double level, double seconds)
    {
        slot.Value = level;
        tank(1).SampleTime = seconds;
        core->CalcAllLevelRates();
    }
};

TEST_F(LevelRate, RisingInnageGivesAboutNineteenPerHundredHours)
{
    openLog(4);
    read(tank(1).Innage);
    step(tank(1).Innage, 1.0, 100.0);
    EXPECT_EQ(tank(1).FilteredLevel, 1.0);
    EXPECT_EQ(tank(1).LastSampleTime, 100.0);
    EXPECT_EQ(tank(1).LevelRate.Value, 0.0);
    EXPECT_TRUE(tank(1).LevelRate.Exist);

    step(tank(1).Innage, 1.01, 110.0);
    // r = 0.01 over 10 s with beta 0.09 / 1.7, published per hour times 100.
    EXPECT_NEAR(tank(1).LevelRate.Value, 0.01 * (0.09 / 1.7) / 10 * 360000, 1e-9);
    EXPECT_NEAR(tank(1).LevelRate.Value, 19.06, 0.005);
    EXPECT_NEAR(tank(1).FilteredLevel, 1.0 + 0.3 * 0.01, 1e-12);
    EXPECT_EQ(tank(1).LastSampleTime, 110.0);

    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("TANK1:LRcalculated: 0"));
    EXPECT_EQ(lines[1], QStringLiteral("TANK1:LRcalculated: ") + runtime::numberText(tank(1).LevelRate.Value));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("TANK1:LRcalculated: 19.05882352941")));
}

TEST_F(LevelRate, NoNewSampleAndATimeGoingBackChangeNothing)
{
    read(tank(1).Innage);
    step(tank(1).Innage, 1.0, 100.0);
    step(tank(1).Innage, 1.01, 110.0);
    const double rate = tank(1).LevelRate.Value;
    const double filtered = tank(1).FilteredLevel;

    step(tank(1).Innage, 5.0, 110.0); // same sample time
    EXPECT_EQ(tank(1).LevelRate.Value, rate);
    EXPECT_EQ(tank(1).FilteredLevel, filtered);
    step(tank(1).Innage, 5.0, 105.0); // the clock went back
    EXPECT_EQ(tank(1).LevelRate.Value, rate);
    EXPECT_EQ(tank(1).FilteredLevel, filtered);
    EXPECT_EQ(tank(1).LastSampleTime, 110.0);

    // A later sample time than the last one used moves the filter again.
    step(tank(1).Innage, 1.02, 120.0);
    EXPECT_EQ(tank(1).LastSampleTime, 120.0);
    EXPECT_GT(tank(1).LevelRate.Value, rate);
}

TEST_F(LevelRate, AFillingTankHasAPositiveRateAlsoWhenItsUllageIsFiltered)
{
    read(tank(1).Ullage);
    step(tank(1).Ullage, 5.0, 100.0);
    step(tank(1).Ullage, 4.99, 110.0);
    EXPECT_NEAR(tank(1).LevelRate.Value, 19.06, 0.005);
    // The rate is carried over in the published value, with its sign undone.
    step(tank(1).Ullage, 4.98, 120.0);
    EXPECT_GT(tank(1).LevelRate.Value, 19.06);

    // An emptying tank, by its innage.
    useTanks({1});
    tank(1).ComputeLevelRate = true;
    read(tank(1).Innage);
    read(tank(1).Ullage);
    tank(1).Ullage.Value = 99.0;
    step(tank(1).Innage, 1.0, 100.0);
    step(tank(1).Innage, 0.99, 110.0);
    EXPECT_NEAR(tank(1).LevelRate.Value, -19.06, 0.005);
}

TEST_F(LevelRate, TheFirstReadLevelInOrderIsFiltered)
{
    struct Case {
        const char* name;
        bool correctedInnage, innage, correctedUllage, ullage; // read (true) or written (false)
        double level;
    };
    const Case cases[] = {
        {"all read", true, true, true, true, 4.0},
        {"corrected innage written", false, true, true, true, 3.0},
        {"innages written", false, false, true, true, 2.0},
        {"only ullage read", false, false, false, true, 1.0},
        {"all written", false, false, false, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useTanks({1});
        core::TankRecord& t = tank(1);
        t.ComputeLevelRate = true;
        const std::pair<core::MeasuredSlot*, bool> levels[] = {
            {&t.CorrectedInnage, c.correctedInnage}, {&t.Innage, c.innage},
            {&t.CorrectedUllage, c.correctedUllage}, {&t.Ullage, c.ullage}};
        double value = 4.0;
        for (auto [slot, isRead] : levels) {
            slot->Exist = true;
            slot->Writable = !isRead;
            slot->Value = value--;
        }
        t.SampleTime = 50.0;
        core->CalcAllLevelRates();
        EXPECT_EQ(t.FilteredLevel, c.level);
    }
    // A slot that no row gives is not a level either.
    useTanks({1});
    tank(1).ComputeLevelRate = true;
    tank(1).Innage.Value = 7.0;
    tank(1).SampleTime = 50.0;
    core->CalcAllLevelRates();
    EXPECT_EQ(tank(1).FilteredLevel, 0.0);
}

TEST_F(LevelRate, WithoutASampleEveryStepIsAFirstStep)
{
    // The flag is set, but no level reading has ever been stored.
    tank(1).LevelRate.Value = 0;
    for (int i = 0; i < 3; ++i) {
        core->CalcAllLevelRates();
        EXPECT_EQ(tank(1).LevelRate.Value, 0.0);
        EXPECT_TRUE(tank(1).LevelRate.Exist);
        EXPECT_EQ(tank(1).LastSampleTime, 0.0);
    }
    // The first real reading is again only a first sample.
    read(tank(1).Innage);
    step(tank(1).Innage, 2.0, 30.0);
    EXPECT_EQ(tank(1).LevelRate.Value, 0.0);
    EXPECT_EQ(tank(1).FilteredLevel, 2.0);
}

TEST_F(LevelRate, ATankWithoutTheFlagKeepsItsStoredRate)
{
    useTanks({1, 2});
    read(tank(1).Innage);
    tank(1).LevelRate.Value = 42.0; // read from the outside system
    tank(2).ComputeLevelRate = true;
    step(tank(1).Innage, 1.0, 100.0);
    step(tank(1).Innage, 2.0, 110.0);
    EXPECT_EQ(tank(1).LevelRate.Value, 42.0);
    EXPECT_FALSE(tank(1).LevelRate.Exist);
    EXPECT_EQ(tank(1).LastSampleTime, 0.0);
    EXPECT_TRUE(tank(2).LevelRate.Exist);
}

TEST_F(LevelRate, OnlyTanksOneToTankCountAreStepped)
{
    useTanks({1, 2});
    tank(2).ComputeLevelRate = true;
    state().TankCount = 1;
    core->CalcAllLevelRates();
    EXPECT_FALSE(tank(2).LevelRate.Exist);
}

TEST(LevelRateClock, SampleTimesComeFromAMonotonicClockInSeconds)
{
    const double first = core::Core::sampleTime();
    EXPECT_GT(first, 0.0); // 0 would mean "no sample"
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double second = core::Core::sampleTime();
    EXPECT_GE(second - first, 0.015);
    EXPECT_LT(second - first, 30.0);
}

} // namespace
