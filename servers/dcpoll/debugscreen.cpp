// The debug screen after every poll cycle: the ship values as they stand
// with the total rate, and the tanks in the grid with one colour, light red
// for a read value in error.

#include "servers/dcpoll/dcpoll.h"

namespace dcpoll {

void DcpollServer::UpdateDebugScreen()
{
    refreshDebugScreen([](double value) { return value; },
                       {.totalRateLine = true, .zeroNoValue = false, .levelRateColour = false, .writtenRates = false,
                        .lowLimits = false});
}

} // namespace dcpoll
