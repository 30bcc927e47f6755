// The debug screen after every poll cycle: the outgoing ship values as
// clients wrote them.

#include "servers/regpoll/regpoll.h"

namespace regpoll {

void RegpollServer::UpdateDebugScreen()
{
    refreshDebugScreen([](double value) { return value; });
}

} // namespace regpoll
