#pragma once
// ResMain hands every client the one Results object of the process. The
// process keeps that object for its whole life once the first ResMain made
// it; the state lives in one struct so that tests can start afresh.

#include "platform/automation/object.h"

#include <memory>

namespace results {

class Results;

struct StoreState {
    std::shared_ptr<Results> sharedResults;
};

StoreState& storeState();

// The shared Results; made on first use.
std::shared_ptr<Results> sharedResults();

class ResMain : public automation::ServerObject {
public:
    // Making a ResMain already makes the shared Results.
    explicit ResMain(const automation::ClassInfo& cls);
    automation::Variant callMember(const automation::Member& member, std::vector<automation::Variant>& args) override;
};

} // namespace results
