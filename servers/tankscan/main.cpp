// tankscanServer: the online server for the Saab tank gauging system.
// Started by the session bus when a client creates Gaugeway.Connector;
// "--regserver" and "--unregserver" register it.
#include "servers/tankscan/tankscan.h"
#include "servers/template/programmain.h"

int main(int argc, char** argv)
{
    return servers::runServerProgram<tankscan::TankscanServer>(argc, argv, core::gaugewayIdentity(QStringLiteral("SA"), true));
}
