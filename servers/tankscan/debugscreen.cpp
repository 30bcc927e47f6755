// The debug screen after every poll cycle: the ship values as they stand,
// the outgoing ones as they are sent, after the complement split; in the
// grid a level, the density and the average temperature show the value
// that was read (or stored from a ship row) whichever way they go.

#include "servers/tankscan/tankscan.h"

namespace tankscan {

void TankscanServer::UpdateDebugScreen()
{
    refreshDebugScreen([this](double value) { return SplitComplement(value, true); },
                       {.zeroNoValue = false, .levelsAlwaysRead = true});
}

} // namespace tankscan
