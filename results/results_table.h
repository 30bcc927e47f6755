/*
 * Describes every member of _Results as one constexpr array of Entry records built by the detail
 * helpers, and derives from it at compile time the slot count, each entry's first slot and its
 * dispatch identifier. Slots follow from each entry's shape, and identifiers from counting
 * properties downward and all other entries upward, so both depend only on an entry's position.
 * field and methodId turn a name into an index or identifier during compilation, which is how the
 * dispatch switch and the XML lines address members. The static assertions fix chosen slots and
 * identifiers, so any edit that shifts one stops the build.
 */
#pragma once
// The members of _Results, in slot order: one table of names, kinds, types
// and initial values from which the interface, the dispatch identifiers and
// the initial state of a new Results are generated. Clients bind to the slot
// order and the identifiers, so the checks at the end of this file pin them.
//
// Names stay exactly as clients know them, misspellings included
// (MaxlsPercentPos, StabiliyRange, EnviromentObjectPointer, DQTAbondonTime).

#include "platform/automation/variant.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace results {

// Decides how many interface slots an entry takes (see slotsOf) and whether it counts among the
// properties or the methods when its identifier is derived (see dispIdOf).
enum class Shape : uint8_t {
    Property, // a Let and a Get sharing one identifier, Let first
    LetOnly,  // a Let without a Get
    Method,
    Private,  // a private method of the class: takes a method identifier, no slot
};

// One parameter of a method; each list below gives a method its parameters in the order clients
// pass them.
struct ParamDef {
    std::string_view name;
    uint16_t type; // every argument is passed by reference
};

// One row of ResultsTable; the Results constructor makes one stored value per row, so values_ is
// indexed by the same position.
struct Entry {
    std::string_view name;
    Shape shape;
    uint16_t type;       // the property's type, or the method's result
    // Read only for Dbl properties, whose starting value it becomes; Bool, Long and Text
    // properties start at false, 0 and empty text.
    double initial = 0;  // initial value of a numeric property
    std::span<const ParamDef> params = {};
};

namespace type {
using automation::VarType;
inline constexpr uint16_t None = automation::code(VarType::Empty);
inline constexpr uint16_t Bool = automation::code(VarType::Bool);
inline constexpr uint16_t Int = automation::code(VarType::I2);
inline constexpr uint16_t Long = automation::code(VarType::I4);
inline constexpr uint16_t Dbl = automation::code(VarType::R8);
inline constexpr uint16_t Text = automation::code(VarType::BStr);
inline constexpr uint16_t Obj = automation::code(VarType::Dispatch);
inline constexpr uint16_t Var = automation::code(VarType::Variant);
inline constexpr uint16_t DblArray = automation::arrayOf(VarType::R8);
inline constexpr uint16_t TextArray = automation::arrayOf(VarType::BStr);
} // namespace type

// Value of the tank-data results until the loading program writes them.
inline constexpr double NoTankData = -987654321.0;

// Identifiers are derived, not listed: the n-th property (from 0) gets FirstPropertyId - n and the
// n-th other entry gets FirstMethodId + n, so ActStrLimName, the first property, has 0x680301B8
// and SetStrData, the first method, has 0x600301B9.
inline constexpr int32_t FirstPropertyId = 0x680301B8; // counts down
inline constexpr int32_t FirstMethodId = 0x600301B9;   // counts up

namespace detail {
using namespace type;

// Each helper fills in shape and type for one kind of member; number and tankData differ only in
// the starting value, 0 against NoTankData.
constexpr Entry flag(std::string_view n) { return {n, Shape::Property, Bool}; }
constexpr Entry number(std::string_view n, double initial = 0) { return {n, Shape::Property, Dbl, initial}; }
constexpr Entry tankData(std::string_view n) { return number(n, NoTankData); }
constexpr Entry text(std::string_view n) { return {n, Shape::Property, Text}; }
constexpr Entry longValue(std::string_view n) { return {n, Shape::Property, Long}; }
// A Let-only object property: one slot, a property identifier, and a stored value that
// createXmlStabResults takes as the source object for its outside lines.
constexpr Entry objectLet(std::string_view n) { return {n, Shape::LetOnly, Obj}; }
constexpr Entry method(std::string_view n, uint16_t result, std::span<const ParamDef> params = {})
{
    return {n, Shape::Method, result, 0, params};
}
// A private method takes no slot but still uses up a method identifier, which moves the identifier
// of every later method up by one.
constexpr Entry privateMethod(std::string_view n) { return {n, Shape::Private, None}; }

// Shared by SetStrData and GetStrData: ROP picks the row (0 to 100 are kept, others ignored),
// RopName is stored as a number, and the eight Dbl values fill the rest of the row in this order.
inline constexpr ParamDef StrengthRow[] = {
    {"ROP", Long},   {"RopName", Text},  {"SF", Dbl},       {"BM", Dbl},       {"SFperc", Dbl},
    {"BMper", Dbl},  {"SFlimpos", Dbl},  {"SFlimneg", Dbl}, {"BMlimpos", Dbl}, {"BMlimneg", Dbl},
};
// CompAdd copies each argument into the compartment record field whose name matches the argument
// name, so these names must stay equal to the record's field names.
inline constexpr ParamDef CompAddArgs[] = {
    {"CompId", Long}, {"CompCode", Text}, {"CompName", Text}, {"Level", Dbl},        {"Flow", Dbl},
    {"Weight", Dbl},  {"Density", Dbl},   {"CompType", Long}, {"ComptypeName", Text}, {"Damage", Bool},
};
// ResultFile is written back to the caller: an empty name comes back as the default path the file
// went to.
inline constexpr ParamDef XmlArgs[] = {{"ResultFile", Text}, {"DQTtags", Bool}, {"ENVtags", Bool}};
// NumDec -1 returns the value unchanged; any other negative raises InvalidCall; 2 rounds the value
// through the text format 0.00.
inline constexpr ParamDef FMArgs[] = {{"Wvalue", Var}, {"NumDec", Int}};
// NumberOfTanks 0 only resets the count; otherwise the names in Tanks are copied into a list that
// GetExeededLoadLimitTank reads from index 1.
inline constexpr ParamDef SetTanksArgs[] = {{"NumberOfTanks", Long}, {"Tanks", TextArray}};
// No is an index into that list; Tank is left untouched while the stored count is 0.
inline constexpr ParamDef GetTankArgs[] = {{"No", Long}, {"Tank", Text}};
// The bounds of ReadOutAngles become the bounds of the stored angle, arm and area lists;
// NumberOfReadoutpoints limits how far the GZ arm and area calls search.
inline constexpr ParamDef ReadoutArgs[] = {{"NumberOfReadoutpoints", Long}, {"ReadOutAngles", DblArray}};
// Raises SubscriptOutOfRange unless the count is at least 1 and Angles, starting at 0 or below,
// reaches index count - 1; the stored list then runs from 0 to count - 1.
inline constexpr ParamDef CalcAngleArgs[] = {{"NumberOfCalcAngles", Long}, {"Angles", DblArray}};
// Angle must equal a stored readout angle exactly; Set stores Arm at the first match, Get writes
// it back, and no match leaves everything as it was.
inline constexpr ParamDef ArmArgs[] = {{"Angle", Dbl}, {"Arm", Dbl}};
// Same matching as for arms, but every entry with that angle is set, or read in turn, so Get hands
// back the last match.
inline constexpr ParamDef AreaArgs[] = {{"Angle", Dbl}, {"Area", Dbl}};

} // namespace detail

// An entry's place fixes its slots, its identifier and its index in values_, so an entry inserted
// mid-table renumbers every member after it.
inline constexpr Entry ResultsTable[] = {
    // strength table rows
    detail::method("SetStrData", type::None, detail::StrengthRow),
    detail::method("GetStrData", type::None, detail::StrengthRow),
    // header
    detail::text("ActStrLimName"), detail::longValue("NumbOfStrROP"), detail::text("SerialNumber"),
    detail::text("VesselName"),
    // damage-case results
    detail::number("DQTPresentStabmom"), detail::number("DQTPredictedStabmom"), detail::text("DQTAdvise"),
    detail::text("DQTBann"), detail::number("DQTFinalStageTime"), detail::number("DQTAbondonTime"),
    // outside objects read while the result file is written
    detail::objectLet("PredObjectPointer"), detail::objectLet("EnviromentObjectPointer"),
    detail::method("CompAdd", type::Var, detail::CompAddArgs),
    detail::method("CreateXMLStabResults", type::Var, detail::XmlArgs),
    detail::privateMethod("WriteXmlTag"), detail::privateMethod("WriteXmlElement"),
    detail::method("FM", type::Dbl, detail::FMArgs),
    // availability flags
    detail::flag("HasUserLimMaxDraft"), detail::flag("HasUserLimMaxTrim"), detail::flag("HasUserLimMinTrim"),
    detail::flag("HasUserLimMaxHeel"), detail::flag("HasUserLimMaxGm"), detail::flag("HasUserLimMinGm"),
    detail::flag("HasSummerDraft"), detail::flag("HasSummerDWT"), detail::flag("HasSummerDispl"),
    detail::flag("HasDraftMinSlam"), detail::flag("HasGrain"), detail::flag("HasTrim"), detail::flag("HasHeel"),
    detail::flag("HasSeaWaterDensity"), detail::flag("HasDWT"), detail::flag("HasDisp"), detail::flag("HasDispVol"),
    detail::flag("HasMaxDWT"), detail::flag("HasVCG"), detail::flag("HasTCG"), detail::flag("HasLCG"),
    detail::flag("HasLCB"), detail::flag("HasLCF"), detail::flag("HasVMom"), detail::flag("HasTMom"),
    detail::flag("HasLMom"), detail::flag("HasFSMom"), detail::flag("HasMomToChangeTrim"), detail::flag("HasGMtReq"),
    detail::flag("HasGMt"), detail::flag("HasGMtCorr"), detail::flag("HasFSCorr"), detail::flag("HasKMt"),
    detail::flag("HasGZArea_0to30"), detail::flag("HasGZArea_0to40"), detail::flag("HasGZArea_30to40"),
    detail::flag("HasGZMax_Over30"), detail::flag("HasAngleMaxGZ"), detail::flag("HasGZMax"),
    detail::flag("HasGZArea_0to30_Required"), detail::flag("HasGZArea_0to40_Required"),
    detail::flag("HasGZArea_30to40_Required"), detail::flag("HasGZMax_Over30_Required"),
    detail::flag("HasAngleMaxGZ_Required"), detail::flag("HasGZMax_Required"), detail::flag("HasGZSplineAngles"),
    detail::flag("HasGZCalcAngles"), detail::flag("HasGZArms"), detail::flag("HasGZAreas"),
    detail::flag("HasStabilityRange"), detail::flag("HasFloodingAngle"), detail::flag("HasWeather"),
    detail::flag("HasDraftAP"), detail::flag("HasDraftFP"), detail::flag("HasDraftMS"), detail::flag("HasDraftAft"),
    detail::flag("HasDraftFwd"), detail::flag("HasDraftMid"), detail::flag("HasLCFDraft"), detail::flag("HasExtDraft"),
    detail::flag("HasAirDraftFwd"), detail::flag("HasAirDraftAft"), detail::flag("HasPImm"),
    detail::flag("HasVisLength"), detail::flag("HasVisLimit"), detail::flag("HasBM"), detail::flag("HasSF"),
    detail::flag("HasLS"), detail::flag("HasT"), detail::flag("HasD"),
    // limits and summer marks
    detail::number("UserLimMaxDraft"), detail::number("UserLimMaxTrim"), detail::number("UserLimMinTrim"),
    detail::number("UserLimMaxHeel"), detail::number("UserLimMaxGm"), detail::number("UserLimMinGm"),
    detail::number("SummerDraft"), detail::number("SummerDWT"), detail::number("SummerDispl"),
    detail::number("DraftMinSlam"),
    // tanks over their load limit
    detail::method("SetExeededLoadLimitTanks", type::Var, detail::SetTanksArgs),
    detail::method("GetExeededLoadLimitTank", type::Var, detail::GetTankArgs),
    // grain
    detail::number("GrainResidualArea"), detail::number("GrainResidualAreaLim"), detail::number("GrainShiftAngle"),
    detail::number("GrainShiftAngleLim"), detail::number("GrainVolMomSum"), detail::number("GrainVolMomSumLim"),
    // tank data
    detail::tankData("TDInnage"), detail::tankData("TDUllage"), detail::tankData("TDVol"), detail::tankData("TDLCG"),
    detail::tankData("TDTCG"), detail::tankData("TDVCG"), detail::tankData("TDFSMom"), detail::tankData("TDGSMom"),
    // loading condition
    detail::number("DWT"), detail::number("Disp"), detail::number("DispVol"), detail::number("MaxDWT"),
    detail::number("LCG"), detail::number("TCG"), detail::number("VCG"), detail::number("LCB"), detail::number("LCF"),
    detail::number("VMom"), detail::number("TMom"), detail::number("LMom"), detail::number("FSMom"),
    detail::number("MomToChangeTrim"), detail::number("GMtReq"), detail::number("GMt"), detail::number("GMtCorr"),
    detail::number("FSCorr"), detail::number("KMt"), detail::number("RollPer"), detail::number("AngleOfRoll"),
    detail::number("WindAreaRatio"), detail::number("WindAreaMinLim"), detail::number("WindHeel"),
    detail::number("WindHeelMaxLim"), detail::number("Trim"), detail::number("Heel"),
    // draughts
    detail::number("DraftAP"), detail::number("DraftFP"), detail::number("DraftMS"), detail::number("DraftFwd"),
    detail::number("DraftAft"), detail::number("DraftMid"), detail::number("LCFDraft"), detail::number("ExtDraft"),
    detail::number("AirDraftAft"), detail::number("AirDraftFwd"), detail::number("PImm"),
    detail::number("VisLength"),
    // strength maxima: value, percentage, position, position of the percentage maximum
    detail::number("MaxSF"), detail::number("MaxSFPercent"), detail::text("MaxSFPos"), detail::text("MaxSFPercentPos"),
    detail::number("MaxBM"), detail::number("MaxBMPercent"), detail::text("MaxBMPos"), detail::text("MaxBMPercentPos"),
    detail::number("MaxLS"), detail::number("MaxLSPercent"), detail::text("MaxLSPos"), detail::text("MaxlsPercentPos"),
    detail::number("MaxT"), detail::number("MaxTPercent"), detail::text("MaxTPos"), detail::text("MaxTPercentPos"),
    detail::number("MaxD"), detail::number("MaxDPercent"), detail::text("MaxDPos"), detail::text("MaxDPercentPos"),
    // sea water and GZ criteria
    detail::number("SeaWaterDens"), detail::number("GZArea_0to30"), detail::number("GZArea_0to40"),
    detail::number("GZArea_30to40"), detail::number("GZMax_over30"), detail::number("GZMax"),
    detail::number("AngleMaxGZ"), detail::number("AngleMaxGZ_Required"), detail::number("GZArea_0to30_Required"),
    detail::number("GZArea_0to40_Required"), detail::number("GZArea_30to40_Required"),
    detail::number("GZMax_over30_Required"), detail::number("GZMax_Required"), detail::number("StabiliyRange"),
    detail::number("FloodingAngle"),
    // deadweight groups: weight and moments
    detail::number("Cargo_Weight"), detail::number("Cargo_LCGMom"), detail::number("Cargo_TCGMom"),
    detail::number("Cargo_VCGMom"), detail::number("Ballast_Weight"), detail::number("Ballast_LCGMom"),
    detail::number("Ballast_TCGMom"), detail::number("Ballast_VCGMom"), detail::number("HeavyFuelOil_Weight"),
    detail::number("HeavyFuelOil_LCGMom"), detail::number("HeavyFuelOil_TCGMom"),
    detail::number("HeavyFuelOil_VCGMom"), detail::number("DieselOil_Weight"), detail::number("DieselOil_LCGMom"),
    detail::number("DieselOil_TCGMom"), detail::number("DieselOil_VCGMom"), detail::number("LubOil_Weight"),
    detail::number("LubOil_LCGMom"), detail::number("LubOil_TCGMom"), detail::number("LubOil_VCGMom"),
    detail::number("FreshWater_Weight"), detail::number("FreshWater_LCGMom"), detail::number("FreshWater_TCGMom"),
    detail::number("FreshWater_VCGMom"), detail::number("Misc_Weight"), detail::number("Misc_LCGMom"),
    detail::number("Misc_TCGMom"), detail::number("Misc_VCGMom"), detail::number("ProvCrewStore_Weight"),
    detail::number("ProvCrewStore_LCGMom"), detail::number("ProvCrewStore_TCGMom"),
    detail::number("ProvCrewStore_VCGMom"),
    // events
    detail::method("SendEventNewStressResults", type::None), detail::method("SendEventNewStabResults", type::None),
    // GZ curve
    detail::method("SetGZSplinedReadoutpoints", type::Var, detail::ReadoutArgs),
    detail::method("SetGZCalculationAngles", type::Var, detail::CalcAngleArgs),
    detail::method("SetGZArms", type::Var, detail::ArmArgs),
    detail::method("GetGZArms", type::Var, detail::ArmArgs),
    detail::method("SetGZAreas", type::Var, detail::AreaArgs),
    detail::method("GetGZAreas", type::Var, detail::AreaArgs),
};

inline constexpr std::size_t EntryCount = std::size(ResultsTable);

// LetOnly counts as a property: it draws from the descending property identifiers and is stored
// and returned by Results::callMember like any other value.
constexpr bool isProperty(const Entry& e) { return e.shape == Shape::Property || e.shape == Shape::LetOnly; }

// Slot count per entry, summed by slotCount and firstSlotOf; Private gives 0 because it has no
// interface position.
constexpr int slotsOf(const Entry& e)
{
    switch (e.shape) {
    case Shape::Property: return 2;
    case Shape::Private: return 0;
    default: return 1;
    }
}

constexpr int slotCount()
{
    int n = 0;
    for (const Entry& e : ResultsTable)
        n += slotsOf(e);
    return n;
}

// The first slot (0-based) of an entry; the interface position is slot + 1.
constexpr int firstSlotOf(std::size_t index)
{
    // Sums the slots of the entries before index: PredObjectPointer follows two methods and ten
    // properties, so 2 + 20 = 22, and the two Let-only objects after it put CompAdd at 24.
    int slot = 0;
    for (std::size_t i = 0; i < index; ++i)
        slot += slotsOf(ResultsTable[i]);
    return slot;
}

// Counts the properties and the other entries before index, then steps down from FirstPropertyId
// or up from FirstMethodId by that count. FM has six non-properties before it, the two private
// ones included, so it gets 0x600301B9 + 6 = 0x600301BF.
constexpr int32_t dispIdOf(std::size_t index)
{
    int32_t properties = 0;
    int32_t methods = 0;
    for (std::size_t i = 0; i < index; ++i)
        (isProperty(ResultsTable[i]) ? properties : methods) += 1;
    return isProperty(ResultsTable[index]) ? FirstPropertyId - properties : FirstMethodId + methods;
}

// Index of a member in the table; a name that is not there does not compile.
consteval std::size_t field(std::string_view name)
{
    for (std::size_t i = 0; i < EntryCount; ++i)
        if (ResultsTable[i].name == name)
            return i;
    // Reaching throw in a consteval call is not a constant expression, so a misspelt name fails
    // the build instead of returning an index.
    throw "not a member of _Results";
}

consteval int32_t methodId(std::string_view name)
{
    const std::size_t index = field(name);
    // Rejects properties and private methods, so the case labels of the dispatch switch can only
    // name callable methods.
    if (ResultsTable[index].shape != Shape::Method)
        throw "not a method of _Results";
    return dispIdOf(index);
}

// Pins the slot total, sample property and method identifiers, and first slots across every group,
// GetGZAreas in the last slot included; a shift anywhere before one of them breaks an assertion.
static_assert(slotCount() == 437);
static_assert(dispIdOf(field("ActStrLimName")) == 0x680301B8);
static_assert(dispIdOf(field("NumbOfStrROP")) == 0x680301B7);
static_assert(dispIdOf(field("ProvCrewStore_VCGMom")) == 0x680300E5);
static_assert(dispIdOf(field("SetStrData")) == 0x600301B9);
static_assert(dispIdOf(field("FM")) == 0x600301BF);
static_assert(firstSlotOf(field("PredObjectPointer")) == 22 && firstSlotOf(field("CompAdd")) == 24);
static_assert(firstSlotOf(field("HasUserLimMaxDraft")) == 27 && firstSlotOf(field("UserLimMaxDraft")) == 167);
static_assert(firstSlotOf(field("SetExeededLoadLimitTanks")) == 187 && firstSlotOf(field("GrainResidualArea")) == 189);
static_assert(firstSlotOf(field("SendEventNewStressResults")) == 429 && firstSlotOf(field("GetGZAreas")) == 436);

} // namespace results
