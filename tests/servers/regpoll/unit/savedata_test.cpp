// Storing one received register value: gain and offset, the error flag, the
// sample time of levels, ship values, and the water-column readings.
#include "regpoll_fixture.h"

using namespace regpoll_test;
using core::Quantity;
using core::Ship;

namespace {

// Reads the number in the slot that core::slot picks for q. A text slot has no number and gives 0.
double valueOf(core::TankRecord& t, Quantity q)
{
    return std::visit(
        [](auto* slot) -> double {
            if constexpr (std::is_same_v<std::remove_pointer_t<decltype(slot)>, core::TextSlot>)
                return 0;
            else
                return slot->Value;
        },
        core::slot(t, q));
}

// Every slot kind, text included, has an Error flag, so no branch on the kind is needed.
bool errorOfSlot(core::TankRecord& t, Quantity q)
{
    return std::visit([](auto* slot) { return slot->Error; }, core::slot(t, q));
}

// Each code stores received times gain plus offset, e.g. UN: 250 * 0.01 + 1.0 = 3.5, IC: 3 * 2 +
// 0.5 = 6.5, TA: -200 * 0.1 = -20. Only the four level codes set SampleTime. Lowercase vr stores
// like VR, and UH/UL and IH/IL each share one limit slot.
TEST_F(Regpoll, StoresScaledValuesInTheCodesSlot)
{
    struct Case {
        const char* code;
        Quantity quantity;
        double gain;
        double offset;
        int32_t received;
        double value;
        const char* logged;
        bool level;
    };
    const Case cases[] = {
        {"UN", Quantity::Ullage, 0.01, 1.0, 250, 3.5, "3.5", true},
        {"UC", Quantity::CorrectedUllage, 1, 0, -1, -1, "-1", true},
        {"IN", Quantity::Innage, 0.001, 0, 12345, 12.345, "12.345", true},
        {"IC", Quantity::CorrectedInnage, 2, 0.5, 3, 6.5, "6.5", true},
        {"PR", Quantity::Pressure, 0.5, 0, -4, -2, "-2", false},
        {"DE", Quantity::Density, 0.001, 0, 1025, 1.025, "1.025", false},
        {"TA", Quantity::TempAverage, 0.1, 0, -200, -20, "-20", false},
        {"TL", Quantity::Temp1, 1, 0, 7, 7, "7", false},
        {"TM", Quantity::Temp2, 1, 0, 8, 8, "8", false},
        {"TH", Quantity::Temp3, 1, 0, 9, 9, "9", false},
        {"VO", Quantity::Volume, 1, 0, -1, -1, "-1", false},
        {"WE", Quantity::Weight, 10, 0, 32767, 327670, "327670", false},
        {"VR", Quantity::VolumeRate, 1, 0, 5, 5, "5", false},
        {"vr", Quantity::VolumeRate, 1, 0, 5, 5, "5", false},
        {"VP", Quantity::Percent, 0.1, 0, 995, 99.5, "99.5", false},
        {"UH", Quantity::UllageLimit, 1, 0, 11, 11, "11", false},
        {"UL", Quantity::UllageLimit, 1, 0, 12, 12, "12", false},
        {"IH", Quantity::InnageLimit, 1, 0, 13, 13, "13", false},
        {"IL", Quantity::InnageLimit, 1, 0, 14, 14, "14", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Row fields in order are tag, code, register, function, slave, gain and offset.
        build({{"T1", c.code, "100", "3", "1", c.gain, c.offset}});
        const qsizetype mark = logMark();
        // SaveData takes the 1-based row number and the raw register value. It logs tag:code:
        // value.
        server->SaveData(1, c.received);
        EXPECT_DOUBLE_EQ(valueOf(tank(1), c.quantity), c.value);
        EXPECT_FALSE(errorOfSlot(tank(1), c.quantity));
        EXPECT_EQ(tank(1).SampleTime > 0, c.level);
        EXPECT_EQ(logSince(mark), QStringList{QStringLiteral("T1:") + QString::fromLatin1(c.code) + QStringLiteral(": ")
                                              + QString::fromLatin1(c.logged)});
        EXPECT_EQ(state().Section, QStringLiteral("SaveData"));
    }
}

// LR stores 15 * 0.1 = 1.5 and clears ComputeLevelRate, which is set by hand because the build
// left it false.
TEST_F(Regpoll, StoredLevelRateStopsTheComputation)
{
    build({{"T1", "UN", "100"}, {"T1", "LR", "101", "3", "1", 0.1}});
    ASSERT_FALSE(tank(1).ComputeLevelRate);
    tank(1).ComputeLevelRate = true;
    server->SaveData(2, 15);
    EXPECT_DOUBLE_EQ(tank(1).LevelRate.Value, 1.5);
    EXPECT_FALSE(tank(1).ComputeLevelRate);
}

// Ullage is marked absent, so UN and un store nothing. TO, GL, F1 and mixed-case Un store nothing
// for this tank either, so values, SampleTime and the log stay untouched.
TEST_F(Regpoll, NothingStoredWithoutTheSlotOrForOtherCodes)
{
    build({{"T1", "UN", "100"}, {"T1", "un", "101"}, {"T1", "TO", "102"}, {"T1", "GL", "103"}, {"T1", "F1", "104"},
           {"T1", "Un", "105"}});
    tank(1).Ullage.Exist = false;
    const qsizetype mark = logMark();
    for (int32_t row = 1; row <= 6; ++row)
        server->SaveData(row, 42);
    EXPECT_EQ(tank(1).Ullage.Value, 0);
    // The error flag stays set because no store cleared it.
    EXPECT_TRUE(tank(1).Ullage.Error);
    EXPECT_EQ(tank(1).Gradelabel.Value, QString());
    EXPECT_EQ(tank(1).Flexible1.Value, 0);
    EXPECT_EQ(tank(1).SampleTime, 0);
    EXPECT_EQ(logSince(mark), QStringList());
}

// DA stores 750 * 0.01 = 7.5 into the tank's Innage and into DraftAft even with Exist off, and
// sets no SampleTime.
TEST_F(Regpoll, ShipCodesStoreInnageAndTheShipValue)
{
    build({{"S1", "DA", "100", "3", "1", 0.01}, {"S2", "gm", "101", "3", "1", 0.1, 1.0}});
    state().ShipValuesIn[Ship::DraftAft].Exist = false; // not consulted
    const qsizetype mark = logMark();
    server->SaveData(1, 750);
    EXPECT_DOUBLE_EQ(tank(1).Innage.Value, 7.5);
    EXPECT_FALSE(tank(1).Innage.Error);
    EXPECT_DOUBLE_EQ(state().ShipValuesIn[Ship::DraftAft].Value, 7.5);
    EXPECT_EQ(tank(1).SampleTime, 0);

    // A written GM row inside a read question is stored like a read one,
    // with the outgoing value's gain and offset on both sides.
    state().ShipValuesIn[Ship::GM].Gain = 0.01;
    state().ShipValuesIn[Ship::GM].Offset = 0;
    // The tank gets 20 * 0.1 + 1.0 = 3 from the row; the ship value gets 20 * 0.01 + 0 = 0.2 from
    // the gain and offset set just above.
    server->SaveData(2, 20);
    EXPECT_DOUBLE_EQ(tank(2).Innage.Value, 3.0);
    EXPECT_DOUBLE_EQ(state().ShipValuesIn[Ship::GM].Value, 0.2);
    EXPECT_EQ(logSince(mark), (QStringList{QStringLiteral("S1:DA: 7.5"), QStringLiteral("S2:gm: 3")}));
}

// WC on a tank: 500 * 0.01 = 5, divided by the set density 0.8 gives 6.25, and the mechanical
// offset 0.12 from VolumeOfAtmosphere makes 6.37. Density and offset are logged before the result.
TEST_F(Regpoll, WaterColumnOfATank)
{
    build({{"T05", "WC", "100", "3", "1", 0.01, 0}});
    tank(1).Density.SetValue = 0.8;
    tank(1).VolumeOfAtmosphere.Value = 0.12;
    const qsizetype mark = logMark();
    server->SaveData(1, 500);
    EXPECT_DOUBLE_EQ(tank(1).Innage.Value, 6.37);
    EXPECT_FALSE(tank(1).Innage.Error);
    EXPECT_GT(tank(1).SampleTime, 0);
    EXPECT_EQ(logSince(mark), (QStringList{QStringLiteral("T05:DensityOut: 0.8"), QStringLiteral("T05:Mechanical Offset: 0.12"),
                                           QStringLiteral("T05:WC: 6.37")}));

    // A density of 0.1 or less is not divided by; the row's offset comes last.
    struct Case {
        double density;
        double offset;
        double innage;
    };
    // Traced: 0.1 gives 5 + 0.12 = 5.12; 0 with offset 1 gives 5 + 0.12 + 1 = 6.12; -2 gives 5.12;
    // 0.2 with offset 0.5 gives 25 + 0.12 + 0.5 = 25.62.
    for (const Case c : {Case{0.1, 0, 5.12}, Case{0, 1, 6.12}, Case{-2, 0, 5.12}, Case{0.2, 0.5, 25.62}}) {
        // Rebuilt on each pass so the row carries this case's offset.
        build({{"T05", "WC", "100", "3", "1", 0.01, c.offset}});
        tank(1).Density.SetValue = c.density;
        tank(1).VolumeOfAtmosphere.Value = 0.12;
        server->SaveData(1, 500);
        EXPECT_DOUBLE_EQ(tank(1).Innage.Value, c.innage) << c.density << " " << c.offset;
    }
}

TEST_F(Regpoll, WaterColumnOfADraughtGauge)
{
    build({{"DF", "WC", "100", "3", "1", 0.01, 0}});
    ASSERT_EQ(server->SeaWaterDensityIndex, 1);
    (*state().CommonData)[1].Value = automation::Variant(1.25);
    tank(1).VolumeOfAtmosphere.Value = 3; // no mechanical offset for a draught
    const qsizetype mark = logMark();
    server->SaveData(1, 850);
    EXPECT_DOUBLE_EQ(tank(1).Innage.Value, 6.8);
    EXPECT_DOUBLE_EQ(state().ShipValuesIn[Ship::DraftFore].Value, 6.8);
    EXPECT_EQ(logSince(mark), (QStringList{QStringLiteral("DF:SeaWaterDensity: 1.25"), QStringLiteral("DF:WC: 6.8")}));

    // Without a density from a client the reading is not divided; the row's
    // offset is added, the ship value's own gain and offset are not.
    build({{"DA", "WC", "100", "3", "1", 0.01, 0.5}});
    state().ShipValuesIn[Ship::DraftAft].Gain = 100;
    const qsizetype empty = logMark();
    server->SaveData(1, 850);
    // 8.5 + 0.5 = 9; the ship value's gain of 100 leaves no trace.
    EXPECT_DOUBLE_EQ(tank(1).Innage.Value, 9.0);
    EXPECT_DOUBLE_EQ(state().ShipValuesIn[Ship::DraftAft].Value, 9.0);
    EXPECT_EQ(logSince(empty), QStringList{QStringLiteral("DA:WC: 9")});

    // A density text that is no number is an error for the caller.
    (*state().CommonData)[1].Value = automation::Variant(QStringLiteral("heavy"));
    // The density text cannot convert, so TypeMismatch is raised after 850 * 0.01 = 8.5 was
    // stored.
    EXPECT_EQ(errorOf([&] { server->SaveData(1, 850); }), runtime::err::TypeMismatch);
    EXPECT_DOUBLE_EQ(tank(1).Innage.Value, 8.5); // the last step that completed
}

} // namespace
