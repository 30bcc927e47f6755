#pragma once
// One compartment record: the creatable clsComp, and the records that
// Results keeps for CompAdd. Ten properties, each a Let/Get pair, Let first,
// with identifiers counting down from 0x68030012.

#include "platform/automation/object.h"
#include "results/results_table.h"

#include <array>

namespace results {

struct CompField {
    std::string_view name;
    uint16_t type;
};

inline constexpr CompField CompFields[] = {
    {"CompCode", type::Text}, {"CompName", type::Text}, {"ComptypeName", type::Text}, {"Level", type::Dbl},
    {"Flow", type::Dbl},      {"Damage", type::Bool},   {"Weight", type::Dbl},        {"Density", type::Dbl},
    {"CompType", type::Long}, {"CompId", type::Long},
};

inline constexpr int32_t FirstCompId = 0x68030012; // counts down

consteval std::size_t compField(std::string_view name)
{
    for (std::size_t i = 0; i < std::size(CompFields); ++i)
        if (CompFields[i].name == name)
            return i;
    throw "not a member of _clsComp";
}

static_assert(FirstCompId - static_cast<int32_t>(compField("CompId")) == 0x68030009);

// The values of one record, in the order of CompFields.
using CompRecord = std::array<automation::Variant, std::size(CompFields)>;

CompRecord newCompRecord();

class ClsComp : public automation::ServerObject {
public:
    explicit ClsComp(const automation::ClassInfo& cls);
    automation::Variant callMember(const automation::Member& member, std::vector<automation::Variant>& args) override;

private:
    CompRecord record_;
};

} // namespace results
