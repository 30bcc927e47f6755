/*
 * Maps a quantity to the slot that holds it inside one tank record, as the variant alternative
 * that matches the slot's declared kind: MeasuredSlot, PlainSlot or TextSlot.
 */
#include "core/tank.h"

namespace core {

SlotRef slot(TankRecord& t, Quantity q)
{
    // Each of the 36 enumerators has its own case, so the pointer type always follows the member's
    // declared type. The pointer stays valid only as long as the record it points into.
    switch (q) {
    case Quantity::Ullage: return &t.Ullage;
    case Quantity::CorrectedUllage: return &t.CorrectedUllage;
    case Quantity::Innage: return &t.Innage;
    case Quantity::CorrectedInnage: return &t.CorrectedInnage;
    case Quantity::Pressure: return &t.Pressure;
    case Quantity::Density: return &t.Density;
    case Quantity::TempAverage: return &t.TempAverage;
    case Quantity::Temp1: return &t.Temp1;
    case Quantity::Temp2: return &t.Temp2;
    case Quantity::Temp3: return &t.Temp3;
    case Quantity::Temp4: return &t.Temp4;
    case Quantity::Temp5: return &t.Temp5;
    case Quantity::LevelRate: return &t.LevelRate;
    case Quantity::Volume: return &t.Volume;
    case Quantity::Weight: return &t.Weight;
    case Quantity::VolumeRate: return &t.VolumeRate;
    case Quantity::Percent: return &t.Percent;
    case Quantity::UllageLimit: return &t.UllageLimit;
    case Quantity::InnageLimit: return &t.InnageLimit;
    // These two are the only text slots, the same two that isText marks in the member table.
    case Quantity::Gradelabel: return &t.Gradelabel;
    case Quantity::TanknameSaab: return &t.TanknameSaab;
    case Quantity::VolumeOfAtmosphere: return &t.VolumeOfAtmosphere;
    case Quantity::Flexible1: return &t.Flexible1;
    case Quantity::Flexible2: return &t.Flexible2;
    case Quantity::Flexible3: return &t.Flexible3;
    case Quantity::Flexible4: return &t.Flexible4;
    case Quantity::Flexible5: return &t.Flexible5;
    case Quantity::Flexible6: return &t.Flexible6;
    case Quantity::Flexible7: return &t.Flexible7;
    case Quantity::Flexible8: return &t.Flexible8;
    case Quantity::Flexible9: return &t.Flexible9;
    case Quantity::MeasureA: return &t.MeasureA;
    case Quantity::MeasureB: return &t.MeasureB;
    case Quantity::MeasureC: return &t.MeasureC;
    case Quantity::MeasureD: return &t.MeasureD;
    case Quantity::MeasureE: return &t.MeasureE;
    }
    // Reached only by a value outside the enumeration, which then gets the Ullage slot rather than
    // no slot.
    return &t.Ullage;
}

} // namespace core
