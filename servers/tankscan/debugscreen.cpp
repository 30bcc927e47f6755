// The debug screen after every poll cycle: the ship values as they stand,
// the outgoing ones as they are sent, after the complement split; in the
// grid a level, the density and the average temperature show only the value
// that was read (or stored from a ship row) whichever way they go: their
// "Out" columns stay empty. Every level rate, written or not, shows in LR.
// Written volume, weight, volume rate and percent show what the client wrote.

#include "servers/tankscan/tankscan.h"

namespace tankscan {

void TankscanServer::UpdateDebugScreen()
{
    refreshDebugScreen([this](double value) { return SplitComplement(value, true); },
                       {.zeroNoValue = false, .levelsReadOnly = true});
}

} // namespace tankscan
