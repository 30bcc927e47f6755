/*
 * Keeps the process's StoreState in a function-local static; sharedResults makes the Results there
 * on its first call, and each ResMain, when made and on every member call, hands back that same
 * object.
 */
#include "results/res_main.h"

#include "results/results.h"
#include "results/tallybox_library.h"

namespace results {

StoreState& storeState()
{
    static StoreState state;
    return state;
}

std::shared_ptr<Results> sharedResults()
{
    StoreState& state = storeState();
    if (!state.sharedResults)
        state.sharedResults = automation::makeObject<Results>(resultsClass());
    return state.sharedResults;
}

ResMain::ResMain(const automation::ClassInfo& cls)
    : ServerObject(cls)
{
    sharedResults();
}

automation::Variant ResMain::callMember(const automation::Member&, std::vector<automation::Variant>&)
{
    // The only member is ResObj.
    return automation::Variant(automation::DispatchPtr(sharedResults()));
}

} // namespace results
