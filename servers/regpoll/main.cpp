// regpollServer: the online server for the REGPOLL system (Modbus RTU
// master). Started by the session bus when a client creates
// Gaugeway.Connector; "--regserver" and "--unregserver" register it.
#include "servers/regpoll/regpoll.h"
#include "servers/template/programmain.h"

int main(int argc, char** argv)
{
    return servers::runServerProgram<regpoll::RegpollServer>(argc, argv, core::gaugewayIdentity(QStringLiteral("REGPOLL")));
}
