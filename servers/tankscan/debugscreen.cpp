// The debug screen after every poll cycle: the outgoing ship values as they
// are sent, after the complement split.

#include "servers/tankscan/tankscan.h"

namespace tankscan {

void TankscanServer::UpdateDebugScreen()
{
    refreshDebugScreen([this](double value) { return SplitComplement(value, true); });
}

} // namespace tankscan
