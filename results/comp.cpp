#include "results/comp.h"

namespace results {

using automation::Variant;

CompRecord newCompRecord()
{
    CompRecord record;
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = Variant().convertedTo(CompFields[i].type); // 0, empty text or False
    return record;
}

ClsComp::ClsComp(const automation::ClassInfo& cls)
    : ServerObject(cls)
    , record_(newCompRecord())
{
}

Variant ClsComp::callMember(const automation::Member& member, std::vector<Variant>& args)
{
    // Positions come in Let/Get pairs in the order of CompFields.
    const auto index = static_cast<std::size_t>((member.position - 1) / 2);
    if (member.kind == automation::PropertyPut) {
        record_.at(index) = args.at(0);
        return {};
    }
    return record_.at(index);
}

} // namespace results
