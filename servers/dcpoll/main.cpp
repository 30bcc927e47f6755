// dcpollServer: the online server for the DC2000 system. Started by the
// session bus when a client creates Gaugeway.Connector; "--regserver" and
// "--unregserver" register it.
#include "servers/dcpoll/dcpoll.h"
#include "servers/template/programmain.h"

int main(int argc, char** argv)
{
    return servers::runServerProgram<dcpoll::DcpollServer>(argc, argv, core::gaugewayIdentity(QStringLiteral("DC2000")));
}
