#pragma once
// The tank table of an online server: tank records with their 36 quantity
// slots, the ship values, the common-data list and the kept rows of the tank
// definition file.

#include "platform/automation/variant.h"

#include <QString>
#include <array>
#include <cstdint>
#include <variant>

namespace core {

// A quantity whose value read from the outside system and value written by
// the client stay apart.
struct MeasuredSlot {
    double Value = 0;
    double SetValue = 0;
    double Offset = 0;
    double Gain = 0;
    bool Exist = false;
    bool Error = false;
    QString ErrorDesc;
    bool Writable = false;
    int32_t SDNumber = 0;
};

// A quantity with one value for both directions.
struct PlainSlot {
    double Value = 0;
    double Offset = 0;
    double Gain = 0;
    bool Exist = false;
    bool Error = false;
    QString ErrorDesc;
    bool Writable = false;
    int32_t SDNumber = 0;
};

struct TextSlot {
    QString Value;
    bool Exist = false;
    bool Error = false;
    QString ErrorDesc;
    bool Writable = false;
    int32_t SDNumber = 0;
};

// The 36 quantities in record order.
enum class Quantity {
    Ullage, CorrectedUllage, Innage, CorrectedInnage, Pressure, Density, TempAverage,
    Temp1, Temp2, Temp3, Temp4, Temp5, LevelRate, Volume, Weight, VolumeRate, Percent,
    UllageLimit, InnageLimit, Gradelabel, TanknameSaab, VolumeOfAtmosphere,
    Flexible1, Flexible2, Flexible3, Flexible4, Flexible5, Flexible6, Flexible7, Flexible8, Flexible9,
    MeasureA, MeasureB, MeasureC, MeasureD, MeasureE,
};
constexpr int QuantityCount = 36;

struct TankRecord {
    QString Name;
    QString Link2;
    QString Tag;
    MeasuredSlot Ullage, CorrectedUllage, Innage, CorrectedInnage;
    PlainSlot Pressure;
    MeasuredSlot Density, TempAverage;
    PlainSlot Temp1, Temp2, Temp3, Temp4, Temp5, LevelRate;
    MeasuredSlot Volume, Weight, VolumeRate, Percent;
    PlainSlot UllageLimit, InnageLimit;
    TextSlot Gradelabel, TanknameSaab;
    PlainSlot VolumeOfAtmosphere;
    MeasuredSlot Flexible1, Flexible2, Flexible3, Flexible4, Flexible5, Flexible6, Flexible7, Flexible8, Flexible9;
    PlainSlot MeasureA, MeasureB, MeasureC, MeasureD, MeasureE;
    int32_t CompID = 0;
    double SampleTime = 0;     // seconds; 0 = no level reading yet
    double LastSampleTime = 0; // 0 = no filter step yet
    double FilteredLevel = 0;
    bool ComputeLevelRate = false;
};

using SlotRef = std::variant<MeasuredSlot*, PlainSlot*, TextSlot*>;
SlotRef slot(TankRecord& tank, Quantity q);

// The ten ship values, in record order.
enum class Ship { DraftFore, DraftAft, DraftStb, DraftPort, Trim, List, TotalRate, MaxBM, MaxSF, GM };

struct ShipValue {
    bool Exist = false;
    bool Writable = false;
    double Gain = 0;
    double Offset = 0;
    double Value = 0;
    int32_t TankIndex = 0;
};

struct ShipValues {
    std::array<ShipValue, 10> values{};
    ShipValue& operator[](Ship s) { return values[static_cast<std::size_t>(s)]; }
    const ShipValue& operator[](Ship s) const { return values[static_cast<std::size_t>(s)]; }
};

// The marker for "no value yet" (bit pattern 43B12210F4B16C0C).
constexpr double NoValue = 1.23456789098765E+18;

struct CommonDataEntry {
    automation::Variant Type;
    automation::Variant Value;
};

// One kept data line of the tank definition file.
struct SDRow {
    QString Name;
    int16_t Spare2 = 0;
    QString Tag;
    QString SystemName;
    QString Link1;
    QString Link2;
    QString Link3;
    double Gain = 0;
    double Offset = 0;
    QString DataCode;
    int16_t Spare11 = 0;
    int16_t Spare12 = 0;
    int32_t CompID = 0;
    double Spare14 = 0;
};

} // namespace core
