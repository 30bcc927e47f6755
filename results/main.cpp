// Tallybox: the results store. A windowless automation server that the bus
// starts on a client's first ResMain; it ends when no client holds any of
// its objects any more.
#include "platform/automation/servermain.h"
#include "results/tallybox_library.h"

int main(int argc, char** argv)
{
    return automation::windowlessServerMain(argc, argv, results::library());
}
