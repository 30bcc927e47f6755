#pragma once
// The members of _objOnline in interface order: one table of names, kinds,
// dispatch identifiers, parameters and the action each member performs. The
// interface and the dispatch are both generated from it, so a member's
// behaviour travels with its row: a row added or moved cannot leave another
// member running its code. Early-bound clients depend on the positions and
// late-bound ones on the names, so the checks at the end of this file pin them.
//
// Irregular names are the interface's own (Gradelabel, ExistTankNameSaab but
// TanknameSaabSDNumber, ExistVolumerate, PcntFulltankSDNumber, error).

#include "core/tank.h"
#include "platform/automation/members.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace core::online {

// What a member does. The quantity and ship-value actions work on the
// quantity or ship value their row names.
enum class Action : uint8_t {
    Update,
    StartOnline,
    StopOnline,
    ExistsCompID,
    // the seven members of a quantity family
    QuantityPut,
    QuantityGet,
    QuantityExist,
    QuantityWritable,
    QuantityError,
    QuantityErrorDesc,
    QuantitySDNumber,
    // a ship value: the put writes the outgoing value, the get reads the incoming one
    ShipPut,
    ShipGet,
    ErrorPut,
    ErrorGet,
    ErrorDescriptionPut,
    ErrorDescriptionGet,
    NoRead,
    IndexCount,
    GetCompID,
    IgnoreGainAndOffset,
    CommonDataTypeGet,
    CommonDataTypePut,
    CommonDataValueGet,
    CommonDataValuePut,
    CommonDataIndexMax,
    CommonDataExist,
};

// A member name kept in the table itself, so a companion's name ("Exist" +
// "Ullage") is made where its row is.
struct MemberName {
    std::array<char, 32> text{};
    std::size_t size = 0;

    constexpr MemberName() = default;
    constexpr MemberName(const char* name) : MemberName(std::string_view(name)) {}
    constexpr MemberName(std::string_view first, std::string_view second = {})
    {
        for (std::string_view part : {first, second})
            for (char c : part)
                text.at(size++) = c; // a name too long for the table does not compile
    }
    constexpr std::string_view view() const { return {text.data(), size}; }
};

struct ParamDef {
    std::string_view name;
    uint16_t type;
    bool byRef;
};

struct Row {
    MemberName name;
    automation::Kind kind = automation::Method;
    int32_t dispId = 0;
    std::span<const ParamDef> params;
    uint16_t result = 0;
    Action action = Action::Update;
    Quantity quantity{}; // for the quantity actions
    Ship ship{};         // for the ship-value actions
};

// One family of seven members per quantity, in interface order: the value
// member, the name inside the Exist/Writable/Error/ErrorDesc members, the
// SDNumber member, and the quantity.
struct Family {
    std::string_view value;
    std::string_view companion;
    std::string_view sdNumber;
    Quantity quantity;
};

inline constexpr Family Families[] = {
    {"Ullage", "Ullage", "UllageSDNumber", Quantity::Ullage},
    {"CorrectedUllage", "CorrectedUllage", "CorrectedUllageSDNumber", Quantity::CorrectedUllage},
    {"Innage", "Innage", "InnageSDNumber", Quantity::Innage},
    {"CorrectedInnage", "CorrectedInnage", "CorrectedInnageSDNumber", Quantity::CorrectedInnage},
    {"Density", "Density", "DensitySDNumber", Quantity::Density},
    {"TempAverage", "TempAverage", "TempAverageSDNumber", Quantity::TempAverage},
    {"Temp1", "Temp1", "Temperature1SDNumber", Quantity::Temp1},
    {"Temp2", "Temp2", "Temperature2SDNumber", Quantity::Temp2},
    {"Temp3", "Temp3", "Temperature3SDNumber", Quantity::Temp3},
    {"Temp4", "Temp4", "Temperature4SDNumber", Quantity::Temp4},
    {"Temp5", "Temp5", "Temperature5SDNumber", Quantity::Temp5},
    {"LevelRate", "LevelRate", "LevelRateSDNumber", Quantity::LevelRate},
    {"Volume", "Volume", "VolumeSDNumber", Quantity::Volume},
    {"VolumeRate", "Volumerate", "VolumeRateSDNumber", Quantity::VolumeRate},
    {"Weight", "Weight", "WeightSDNumber", Quantity::Weight},
    {"Percent", "Percent", "PcntFulltankSDNumber", Quantity::Percent},
    {"UllageLimit", "UllageLimit", "UllageLimitSDNumber", Quantity::UllageLimit},
    {"InnageLimit", "InnageLimit", "InnageLimitSDNumber", Quantity::InnageLimit},
    {"Pressure", "Pressure", "PressureSDNumber", Quantity::Pressure},
    {"Gradelabel", "Gradelabel", "GradelabelSDNumber", Quantity::Gradelabel},
    {"TanknameSaab", "TankNameSaab", "TanknameSaabSDNumber", Quantity::TanknameSaab},
    {"VolumeOfAtmosphere", "VolumeOfAtmosphere", "VolumeOfAtmosphereSDNumber", Quantity::VolumeOfAtmosphere},
    {"Flexible1", "Flexible1", "Flexible1SDNumber", Quantity::Flexible1},
    {"Flexible2", "Flexible2", "Flexible2SDNumber", Quantity::Flexible2},
    {"Flexible3", "Flexible3", "Flexible3SDNumber", Quantity::Flexible3},
    {"Flexible4", "Flexible4", "Flexible4SDNumber", Quantity::Flexible4},
    {"Flexible5", "Flexible5", "Flexible5SDNumber", Quantity::Flexible5},
    {"Flexible6", "Flexible6", "Flexible6SDNumber", Quantity::Flexible6},
    {"Flexible7", "Flexible7", "Flexible7SDNumber", Quantity::Flexible7},
    {"Flexible8", "Flexible8", "Flexible8SDNumber", Quantity::Flexible8},
    {"Flexible9", "Flexible9", "Flexible9SDNumber", Quantity::Flexible9},
    {"MeasureA", "MeasureA", "MeasureASDNumber", Quantity::MeasureA},
    {"MeasureB", "MeasureB", "MeasureBSDNumber", Quantity::MeasureB},
    {"MeasureC", "MeasureC", "MeasureCSDNumber", Quantity::MeasureC},
    {"MeasureD", "MeasureD", "MeasureDSDNumber", Quantity::MeasureD},
    {"MeasureE", "MeasureE", "MeasureESDNumber", Quantity::MeasureE},
};
static_assert(std::size(Families) == QuantityCount);

// Ship values in interface order, each a put then a get.
struct ShipMember {
    std::string_view name;
    Ship ship;
};

inline constexpr ShipMember ShipMembers[] = {
    {"GM", Ship::GM},           {"Trim", Ship::Trim},           {"List", Ship::List},
    {"TotalRate", Ship::TotalRate}, {"MaxBM", Ship::MaxBM},     {"MaxSF", Ship::MaxSF},
    {"DraftAft", Ship::DraftAft}, {"DraftFore", Ship::DraftFore}, {"DraftPort", Ship::DraftPort},
    {"DraftStb", Ship::DraftStb},
};

constexpr bool isText(Quantity q)
{
    return q == Quantity::Gradelabel || q == Quantity::TanknameSaab;
}

inline constexpr std::size_t MemberCount = 290;

namespace detail {
using automation::VarType;
inline constexpr uint16_t None = automation::code(VarType::Empty);
inline constexpr uint16_t Bool = automation::code(VarType::Bool);
inline constexpr uint16_t Long = automation::code(VarType::I4);
inline constexpr uint16_t Dbl = automation::code(VarType::R8);
inline constexpr uint16_t Text = automation::code(VarType::BStr);
inline constexpr uint16_t Var = automation::code(VarType::Variant);

inline constexpr ParamDef CompId[] = {{"CompID", Long, true}};
inline constexpr ParamDef CompIdAndNumber[] = {{"CompID", Long, true}, {"value", Dbl, true}};
inline constexpr ParamDef CompIdAndText[] = {{"CompID", Long, true}, {"value", Text, true}};
inline constexpr ParamDef NumberValue[] = {{"value", Dbl, true}};
inline constexpr ParamDef FlagValue[] = {{"value", Bool, true}};
inline constexpr ParamDef TextValue[] = {{"value", Text, true}};
inline constexpr ParamDef ArrayIndex[] = {{"ArrayIndex", Long, false}};
inline constexpr ParamDef FlagByValue[] = {{"value", Bool, false}};
inline constexpr ParamDef Index[] = {{"Index", Long, true}};
inline constexpr ParamDef IndexAndVariant[] = {{"Index", Long, true}, {"value", Var, false}};

inline constexpr int32_t FirstFamilyId = 0x680300EB; // six identifiers per family, counting down
inline constexpr int32_t FirstShipId = 0x68030013;   // one per ship value, counting down

constexpr std::array<Row, MemberCount> buildTable()
{
    using automation::Method;
    using automation::PropertyGet;
    using automation::PropertyPut;
    std::array<Row, MemberCount> rows{};
    std::size_t n = 0;
    auto add = [&](MemberName name, automation::Kind kind, int32_t dispId, std::span<const ParamDef> params,
                   uint16_t result, Action action) -> Row& {
        return rows.at(n++) = Row{name, kind, dispId, params, result, action}; // too many rows do not compile
    };

    add("Update", Method, 0x600300ED, {}, None, Action::Update);
    add("StartOnline", Method, 0x600300EE, {}, None, Action::StartOnline);
    add("StopOnline", Method, 0x600300EF, {}, None, Action::StopOnline);
    add("ExistsCompID", Method, 0x600300F0, CompId, Bool, Action::ExistsCompID);

    int32_t id = FirstFamilyId;
    for (const Family& f : Families) {
        const auto member = [&](MemberName name, automation::Kind kind, int32_t dispId,
                                std::span<const ParamDef> params, uint16_t result, Action action) {
            add(name, kind, dispId, params, result, action).quantity = f.quantity;
        };
        const bool text = isText(f.quantity);
        member(f.value, PropertyPut, id, text ? std::span(CompIdAndText) : std::span(CompIdAndNumber), None,
               Action::QuantityPut);
        member(f.value, PropertyGet, id, CompId, text ? Text : Dbl, Action::QuantityGet);
        member({"Exist", f.companion}, PropertyGet, id - 1, CompId, Bool, Action::QuantityExist);
        member({"Writable", f.companion}, PropertyGet, id - 2, CompId, Bool, Action::QuantityWritable);
        member({"Error", f.companion}, PropertyGet, id - 3, CompId, Bool, Action::QuantityError);
        member({"ErrorDesc", f.companion}, PropertyGet, id - 4, CompId, Text, Action::QuantityErrorDesc);
        member(f.sdNumber, PropertyGet, id - 5, CompId, Long, Action::QuantitySDNumber);
        id -= 6;
    }

    id = FirstShipId;
    for (const ShipMember& s : ShipMembers) {
        add(s.name, PropertyPut, id, NumberValue, None, Action::ShipPut).ship = s.ship;
        add(s.name, PropertyGet, id, {}, Dbl, Action::ShipGet).ship = s.ship;
        --id;
    }

    add("error", PropertyPut, 0x68030009, FlagValue, None, Action::ErrorPut);
    add("error", PropertyGet, 0x68030009, {}, Bool, Action::ErrorGet);
    add("ErrorDescription", PropertyPut, 0x68030008, TextValue, None, Action::ErrorDescriptionPut);
    add("ErrorDescription", PropertyGet, 0x68030008, {}, Text, Action::ErrorDescriptionGet);
    add("NoRead", PropertyGet, 0x68030007, {}, Bool, Action::NoRead);
    add("IndexCount", PropertyGet, 0x68030006, {}, Long, Action::IndexCount);
    add("GetCompID", PropertyGet, 0x68030005, ArrayIndex, Long, Action::GetCompID);
    add("IgnoreGainAndOffset", PropertyPut, 0x68030004, FlagByValue, None, Action::IgnoreGainAndOffset);
    // The common-data properties list the get before the put.
    add("CommonDataType", PropertyGet, 0x68030003, Index, Var, Action::CommonDataTypeGet);
    add("CommonDataType", PropertyPut, 0x68030003, IndexAndVariant, None, Action::CommonDataTypePut);
    add("CommonDataValue", PropertyGet, 0x68030002, Index, Var, Action::CommonDataValueGet);
    add("CommonDataValue", PropertyPut, 0x68030002, IndexAndVariant, None, Action::CommonDataValuePut);
    add("CommonDataIndexMax", PropertyGet, 0x68030001, {}, Long, Action::CommonDataIndexMax);
    add("CommonDataExist", PropertyGet, 0x68030000, {}, Bool, Action::CommonDataExist);

    if (n != rows.size())
        throw "_objOnline has fewer members than its table holds";
    return rows;
}

} // namespace detail

inline constexpr std::array<Row, MemberCount> OnlineTable = detail::buildTable();

// The row of an interface position (1 to 290).
constexpr const Row& rowAt(int position)
{
    return OnlineTable.at(static_cast<std::size_t>(position - 1));
}

// The position of a member; a member the table does not have does not compile.
consteval int positionOf(std::string_view name, automation::Kind kind)
{
    for (std::size_t i = 0; i < OnlineTable.size(); ++i)
        if (OnlineTable[i].name.view() == name && OnlineTable[i].kind == kind)
            return static_cast<int>(i) + 1;
    throw "not a member of _objOnline";
}

consteval bool pinned(std::string_view name, automation::Kind kind, int position, int32_t dispId)
{
    return positionOf(name, kind) == position && rowAt(position).dispId == dispId;
}

// Two rows that would do the same thing.
constexpr bool sameBehaviour(const Row& a, const Row& b)
{
    if (a.action != b.action)
        return false;
    switch (a.action) {
    case Action::QuantityPut:
    case Action::QuantityGet:
    case Action::QuantityExist:
    case Action::QuantityWritable:
    case Action::QuantityError:
    case Action::QuantityErrorDesc:
    case Action::QuantitySDNumber: return a.quantity == b.quantity;
    case Action::ShipPut:
    case Action::ShipGet: return a.ship == b.ship;
    default: return true;
    }
}

// No two rows do the same thing. With one behaviour for each of the 290
// members (4 leading, 7 per quantity, 2 per ship value, 14 trailing), this
// means every member has its own.
consteval bool everyBehaviourOnce()
{
    for (std::size_t i = 0; i < OnlineTable.size(); ++i)
        for (std::size_t j = i + 1; j < OnlineTable.size(); ++j)
            if (sameBehaviour(OnlineTable[i], OnlineTable[j]))
                return false;
    return true;
}

using automation::Method;
using automation::PropertyGet;
using automation::PropertyPut;
static_assert(MemberCount == 4 + 7 * QuantityCount + 2 * std::size(ShipMembers) + 14);
static_assert(everyBehaviourOnce());
static_assert(pinned("Update", Method, 1, 0x600300ED) && pinned("StartOnline", Method, 2, 0x600300EE));
static_assert(pinned("StopOnline", Method, 3, 0x600300EF) && pinned("ExistsCompID", Method, 4, 0x600300F0));
static_assert(pinned("Ullage", PropertyPut, 5, 0x680300EB) && pinned("UllageSDNumber", PropertyGet, 11, 0x680300E6));
static_assert(pinned("ExistVolumerate", PropertyGet, 98, 0x6803009C));
static_assert(pinned("TanknameSaab", PropertyGet, 146, 0x68030073));
static_assert(pinned("ExistTankNameSaab", PropertyGet, 147, 0x68030072));
static_assert(pinned("MeasureE", PropertyPut, 250, 0x68030019));
static_assert(pinned("MeasureESDNumber", PropertyGet, 256, 0x68030014));
static_assert(pinned("GM", PropertyPut, 257, 0x68030013) && pinned("DraftStb", PropertyGet, 276, 0x6803000A));
static_assert(pinned("error", PropertyPut, 277, 0x68030009) && pinned("error", PropertyGet, 278, 0x68030009));
static_assert(pinned("ErrorDescription", PropertyPut, 279, 0x68030008));
static_assert(pinned("NoRead", PropertyGet, 281, 0x68030007) && pinned("IndexCount", PropertyGet, 282, 0x68030006));
static_assert(pinned("GetCompID", PropertyGet, 283, 0x68030005));
static_assert(pinned("IgnoreGainAndOffset", PropertyPut, 284, 0x68030004));
static_assert(pinned("CommonDataType", PropertyGet, 285, 0x68030003));
static_assert(pinned("CommonDataType", PropertyPut, 286, 0x68030003));
static_assert(pinned("CommonDataValue", PropertyGet, 287, 0x68030002));
static_assert(pinned("CommonDataIndexMax", PropertyGet, 289, 0x68030001));
static_assert(pinned("CommonDataExist", PropertyGet, 290, 0x68030000));

} // namespace core::online
