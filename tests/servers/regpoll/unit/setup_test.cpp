// The set-up of each tank definition row by its data code: which slot or
// ship value exists, its direction, gain and offset, the start-up error
// mark, the level-rate start and the water-column set-up.
#include "regpoll_fixture.h"

using namespace regpoll_test;
using core::Quantity;
using core::Ship;

namespace {

// Exist, Writable, Error, ErrorDesc, Gain and Offset of any slot kind.
struct SlotState {
    bool exist;
    bool writable;
    bool error;
    QString desc;
    double gain;
    double offset;
};

// Copies the common fields out of whichever slot type core::slot yields for the quantity. A
// TextSlot reports gain and offset as 0.
SlotState stateOf(core::TankRecord& t, Quantity q)
{
    return std::visit(
        [](auto* slot) {
            SlotState out{slot->Exist, slot->Writable, slot->Error, slot->ErrorDesc, 0, 0};
            // TextSlot has no Gain or Offset members. The discarded branch keeps the visitor
            // compiling for that alternative.
            if constexpr (!std::is_same_v<std::remove_pointer_t<decltype(slot)>, core::TextSlot>) {
                out.gain = slot->Gain;
                out.offset = slot->Offset;
            }
            return out;
        },
        core::slot(t, q));
}

// Counts every slot with Exist set, over each quantity from 0 to QuantityCount - 1. Tests use it
// to show that a row created nothing beyond its own slot.
int existingSlots(core::TankRecord& t)
{
    int n = 0;
    for (int q = 0; q < core::QuantityCount; ++q)
        n += stateOf(t, Quantity(q)).exist ? 1 : 0;
    return n;
}

// Indexes GridColumns directly with the code's grid index, so the code must have a column.
bool columnUsed(const servers::OnlineServer& server, const char* code)
{
    return server.GridColumns[std::size_t(servers::gridCodeIndex(QString::fromLatin1(code)))].Used;
}

TEST_F(Regpoll, EachCodeSetsUpItsSlot)
{
    struct Case {
        const char* code;
        Quantity quantity;
    };
    const Case cases[] = {
        {"UN", Quantity::Ullage},          {"uc", Quantity::CorrectedUllage}, {"IN", Quantity::Innage},
        {"ic", Quantity::CorrectedInnage}, {"PR", Quantity::Pressure},        {"de", Quantity::Density},
        {"TA", Quantity::TempAverage},     {"tl", Quantity::Temp1},           {"TM", Quantity::Temp2},
        {"th", Quantity::Temp3},           {"lr", Quantity::LevelRate},       {"VO", Quantity::Volume},
        {"we", Quantity::Weight},          {"VR", Quantity::VolumeRate},      {"vp", Quantity::Percent},
        {"UH", Quantity::UllageLimit},     {"ul", Quantity::UllageLimit},     {"IH", Quantity::InnageLimit},
        {"il", Quantity::InnageLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        build({{"T1", c.code, "100", "3", "1", 0.5, 2.0}});
        // The first letter of the code decides the direction: a lowercase one such as "uc" or "lr"
        // is a written value and an uppercase one such as "UN" is a read value.
        const bool written = QChar(QLatin1Char(c.code[0])).isLower();
        const SlotState slot = stateOf(tank(1), c.quantity);
        EXPECT_TRUE(slot.exist);
        EXPECT_EQ(slot.writable, written);
        EXPECT_EQ(slot.gain, 0.5);
        EXPECT_EQ(slot.offset, 2.0);
        // A read value is in error until the first good reply; a written one never is.
        EXPECT_EQ(slot.error, !written);
        EXPECT_EQ(slot.desc, written ? QString() : QStringLiteral("Startup"));
        // A read Ullage or Innage row also creates the LevelRate slot. "UN" therefore leaves 2
        // existing slots, while "uc", "ic" or "lr" leave 1.
        EXPECT_EQ(existingSlots(tank(1)), c.quantity == Quantity::Ullage || c.quantity == Quantity::Innage ? 2 : 1)
            << "only a read level starts the level rate";
        // Codes with no grid column give a negative index, and columnUsed would index GridColumns
        // with it, so they are skipped.
        if (servers::gridCodeIndex(QString::fromLatin1(c.code)) >= 0) {
            EXPECT_TRUE(columnUsed(*server, c.code));
        }
        // RowTankIndex holds a leading 0 and then the 1-based tank of each row, so one row of T1
        // gives {0, 1}.
        EXPECT_EQ(server->questions.RowTankIndex, (std::vector<int32_t>{0, 1}));
    }
}

// Uppercase "UC" and "IC" are read codes here. Each read level starts the rate at value 0, with no
// error and a sample time of 0. The written forms start nothing.
TEST_F(Regpoll, ReadLevelsStartTheLevelRate)
{
    for (const char* code : {"UN", "UC", "IN", "IC"}) {
        SCOPED_TRACE(code);
        build({{"T1", code}});
        EXPECT_TRUE(tank(1).ComputeLevelRate);
        EXPECT_TRUE(tank(1).LevelRate.Exist);
        EXPECT_EQ(tank(1).LevelRate.Value, 0);
        EXPECT_FALSE(tank(1).LevelRate.Error);
        EXPECT_EQ(tank(1).SampleTime, 0);
    }
    for (const char* code : {"un", "uc", "in", "ic"}) {
        SCOPED_TRACE(code);
        build({{"T1", code}});
        EXPECT_FALSE(tank(1).ComputeLevelRate);
        EXPECT_FALSE(tank(1).LevelRate.Exist);
    }
}

// Order matters. A read LR row after a level turns the computation off, while one before it leaves
// the computation on but keeps the slot's error. A written lr row keeps the computation and makes
// the slot writable.
TEST_F(Regpoll, ReadLevelRateAfterALevelStopsTheComputation)
{
    build({{"T1", "UN", "100"}, {"T1", "LR", "101"}});
    EXPECT_FALSE(tank(1).ComputeLevelRate);
    EXPECT_TRUE(tank(1).LevelRate.Error);
    build({{"T1", "LR", "100"}, {"T1", "UN", "101"}});
    EXPECT_TRUE(tank(1).ComputeLevelRate);
    // The level start leaves the slot's error mark of the LR row.
    EXPECT_TRUE(tank(1).LevelRate.Error);
    build({{"T1", "UN", "100"}, {"T1", "lr", "101"}});
    EXPECT_TRUE(tank(1).ComputeLevelRate);
    EXPECT_TRUE(tank(1).LevelRate.Writable);
}

TEST_F(Regpoll, RowsOfOneTagShareATank)
{
    // Tanks are numbered by the first appearance of each tag, so T1's rows 1, 3 and 5 all land in
    // tank 1.
    build({{"T1", "UN", "100"}, {"T2", "IN", "101"}, {"T1", "TA", "102"}, {"T3", "PR", "103"}, {"T1", "IN", "104"}});
    ASSERT_EQ(state().TankCount, 3);
    EXPECT_EQ(tank(1).Tag, QStringLiteral("T1"));
    EXPECT_EQ(tank(2).Tag, QStringLiteral("T2"));
    EXPECT_EQ(tank(3).Tag, QStringLiteral("T3"));
    EXPECT_TRUE(tank(1).Ullage.Exist && tank(1).TempAverage.Exist && tank(1).Innage.Exist);
    EXPECT_EQ(server->questions.RowTankIndex, (std::vector<int32_t>{0, 1, 2, 1, 3, 1}));
}

TEST_F(Regpoll, LastRowOfASharedSlotWins)
{
    // UH and ul both map to UllageLimit, and the written row, coming second, sets the direction,
    // gain and offset.
    build({{"T1", "UH", "100", "3", "1", 2.0, 1.0}, {"T1", "ul", "101", "16", "1", 3.0, 4.0}});
    const SlotState limit = stateOf(tank(1), Quantity::UllageLimit);
    EXPECT_TRUE(limit.writable);
    EXPECT_EQ(limit.gain, 3.0);
    EXPECT_EQ(limit.offset, 4.0);
    EXPECT_TRUE(limit.error); // the read row's mark stays
}

TEST_F(Regpoll, GradeAndNameCodesOnlyMarkTheirColumns)
{
    // Grade and name codes of either case only mark a grid column; neither slot exists afterwards.
    build({{"T1", "GL", "100"}, {"T1", "gl", "101"}, {"T1", "TN", "102"}, {"T1", "tn", "103"}});
    EXPECT_TRUE(columnUsed(*server, "GL"));
    EXPECT_TRUE(columnUsed(*server, "TN"));
    EXPECT_FALSE(tank(1).Gradelabel.Exist);
    EXPECT_FALSE(tank(1).TanknameSaab.Exist);
    EXPECT_EQ(existingSlots(tank(1)), 0);
}

TEST_F(Regpoll, ShipCodesSetUpShipValuesAndTheTanksInnage)
{
    struct Case {
        const char* code;
        Ship ship;
    };
    const Case cases[] = {
        {"DA", Ship::DraftAft}, {"DF", Ship::DraftFore}, {"DS", Ship::DraftStb}, {"DP", Ship::DraftPort},
        {"TR", Ship::Trim},     {"HE", Ship::List},      {"GM", Ship::GM},       {"BM", Ship::MaxBM},
        {"SF", Ship::MaxSF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Both ship tables are reset so each case's checks see only what this case's rows set.
        state().ShipValuesIn = core::ShipValues{};
        state().ShipValuesOut = core::ShipValues{};
        // X1 takes tank 1, so the ship row's tag S1 becomes tank 2. That tank's Innage carries the
        // ship row's gain and the start-up mark.
        build({{"X1", "UN", "100"}, {"S1", c.code, "101", "3", "1", 0.01, 0.5}});
        const core::ShipValue& in = state().ShipValuesIn[c.ship];
        EXPECT_TRUE(in.Exist);
        EXPECT_FALSE(in.Writable);
        EXPECT_EQ(in.Gain, 0.01);
        EXPECT_EQ(in.Offset, 0.5);
        EXPECT_EQ(in.TankIndex, 2);
        EXPECT_EQ(in.Value, 10.0); // until the first reading
        EXPECT_TRUE(tank(2).Innage.Exist);
        EXPECT_EQ(tank(2).Innage.ErrorDesc, QStringLiteral("Startup"));
        EXPECT_EQ(tank(2).Innage.Gain, 0.01);
        EXPECT_FALSE(tank(2).ComputeLevelRate);
        EXPECT_FALSE(state().ShipValuesOut[c.ship].Exist);

        const QString lower = QString::fromLatin1(c.code).toLower();
        // The same code in lowercase, for example "DA" to "da", is the written form. Alone in the
        // definitions, S1 is now tank 1, and its Innage is writable and free of error.
        build({{"S1", lower.toLatin1().constData(), "101", "16", "1", 0.01, 0.5}});
        const core::ShipValue& out = state().ShipValuesOut[c.ship];
        EXPECT_TRUE(out.Exist);
        EXPECT_TRUE(out.Writable);
        EXPECT_EQ(out.Gain, 0.01);
        EXPECT_EQ(out.TankIndex, 1);
        EXPECT_EQ(out.Value, core::NoValue); // until a client puts it
        EXPECT_TRUE(tank(1).Innage.Writable);
        EXPECT_FALSE(tank(1).Innage.Error);
    }
    // No grid column of its own.
    EXPECT_FALSE(columnUsed(*server, "IN"));
}

TEST_F(Regpoll, IgnoringGainAndOffsetGivesOneAndZero)
{
    // With the flag set, every gain becomes 1 and every offset 0. This applies to the tank slot,
    // to the tank Innage set up by the DF row sharing T1, and to the ship value.
    state().IgnoreGainAndOffset = true;
    build({{"T1", "UN", "100", "3", "1", 0.5, 2.0}, {"T1", "DF", "101", "3", "1", 0.5, 2.0}});
    EXPECT_EQ(tank(1).Ullage.Gain, 1.0);
    EXPECT_EQ(tank(1).Ullage.Offset, 0.0);
    EXPECT_EQ(tank(1).Innage.Gain, 1.0);
    EXPECT_EQ(state().ShipValuesIn[Ship::DraftFore].Gain, 1.0);
    EXPECT_EQ(state().ShipValuesIn[Ship::DraftFore].Offset, 0.0);
}

TEST_F(Regpoll, WaterColumnOfADraughtGauge)
{
    // A WC row whose tag is a draught name feeds that ship value through its own tank. Unlike a
    // ship code row, the value starts at NoValue.
    build({{"T1", "UN", "100"}, {"DA", "WC", "101", "3", "1", 0.01, 0.2}});
    EXPECT_TRUE(columnUsed(*server, "IN"));
    EXPECT_TRUE(tank(2).Innage.Exist);
    EXPECT_TRUE(tank(2).Innage.Error);
    EXPECT_EQ(tank(2).Innage.ErrorDesc, QStringLiteral("Startup"));
    const core::ShipValue& aft = state().ShipValuesIn[Ship::DraftAft];
    EXPECT_TRUE(aft.Exist);
    EXPECT_FALSE(aft.Writable);
    EXPECT_EQ(aft.Gain, 0.01);
    EXPECT_EQ(aft.Offset, 0.2);
    EXPECT_EQ(aft.TankIndex, 2);
    EXPECT_EQ(aft.Value, core::NoValue); // until the first reading
    // The water column adds a common data entry at index 1, of type 1, and records that index. The
    // density slot of the gauge's tank stays absent.
    EXPECT_EQ(server->SeaWaterDensityIndex, 1);
    ASSERT_EQ(state().CommonData->size(), 2u);
    EXPECT_EQ((*state().CommonData)[1].Type, automation::Variant(int32_t(1)));
    EXPECT_FALSE(tank(2).Density.Exist);

    // A second draught gauge finds the same entry.
    build({{"DA", "WC", "100"}, {"DF", "WC", "101"}});
    EXPECT_EQ(server->SeaWaterDensityIndex, 1);
    EXPECT_EQ(state().CommonData->size(), 2u);
}

TEST_F(Regpoll, WaterColumnOfATankMakesItsDensityAndOffsetWritable)
{
    state().IgnoreGainAndOffset = false;
    // A WC row on a tank tag instead makes Density writable, with a set value of 1 and unit gain.
    // It also makes VolumeOfAtmosphere writable at 0, adds no common data entry and starts no
    // level rate.
    build({{"T05", "WC", "100", "3", "1", 0.01, 0.3}});
    EXPECT_TRUE(tank(1).Innage.Exist);
    EXPECT_EQ(tank(1).Innage.Gain, 0.01);
    const core::MeasuredSlot& density = tank(1).Density;
    EXPECT_TRUE(density.Exist && density.Writable);
    EXPECT_FALSE(density.Error);
    EXPECT_EQ(density.SetValue, 1.0);
    EXPECT_EQ(density.Gain, 1.0);
    EXPECT_EQ(density.Offset, 0.0);
    const core::PlainSlot& mechanical = tank(1).VolumeOfAtmosphere;
    EXPECT_TRUE(mechanical.Exist && mechanical.Writable);
    EXPECT_EQ(mechanical.Value, 0.0);
    EXPECT_EQ(mechanical.Gain, 1.0);
    EXPECT_EQ(state().CommonData->size(), 1u);
    EXPECT_FALSE(tank(1).ComputeLevelRate);
}

TEST_F(Regpoll, DensityRowAndWaterColumnInEitherOrder)
{
    // The later row decides. WC after DE makes density writable with gain 1 and no error.
    build({{"T1", "DE", "100", "3", "1", 0.001, 0.5}, {"T1", "WC", "101"}});
    EXPECT_TRUE(tank(1).Density.Writable);
    EXPECT_EQ(tank(1).Density.Gain, 1.0);
    EXPECT_FALSE(tank(1).Density.Error);

    // DE after WC brings back the read direction, its gain and the error mark, but the set value
    // of 1.0 left by WC stays.
    build({{"T1", "WC", "101"}, {"T1", "DE", "100", "3", "1", 0.001, 0.5}});
    EXPECT_FALSE(tank(1).Density.Writable);
    EXPECT_EQ(tank(1).Density.Gain, 0.001);
    EXPECT_EQ(tank(1).Density.SetValue, 1.0);
    EXPECT_TRUE(tank(1).Density.Error);
}

TEST_F(Regpoll, UnknownCodesOnlyRecordTheRowsTank)
{
    // Matching is case exact. "wc", "Un", a one-letter code and an empty one set up nothing,
    // though each row still records tank 1.
    build({{"T1", "TO"}, {"T1", "to"}, {"T1", "wc"}, {"T1", "Un"}, {"T1", ""}, {"T1", "N"}});
    EXPECT_EQ(existingSlots(tank(1)), 0);
    EXPECT_FALSE(tank(1).ComputeLevelRate);
    EXPECT_FALSE(state().ShipValuesIn[Ship::TotalRate].Exist);
    EXPECT_FALSE(state().ShipValuesOut[Ship::TotalRate].Exist);
    EXPECT_EQ(server->questions.RowTankIndex, (std::vector<int32_t>{0, 1, 1, 1, 1, 1, 1}));
    // No unknown code marks any grid column.
    for (const servers::GridColumn& c : server->GridColumns)
        EXPECT_FALSE(c.Used);
}

} // namespace
