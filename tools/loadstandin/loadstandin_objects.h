#pragma once
// Stand-ins for the loading program's objects that a client hands to the
// results store: the predicted equilibrium, the environment with its
// objFourier, and an environment that lacks WaveHight. Every value is a
// Double property that a test sets and the store reads by name.

#include "platform/automation/members.h"

namespace loadstandin {

const automation::Library& library();

} // namespace loadstandin
