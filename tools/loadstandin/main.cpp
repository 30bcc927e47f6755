// loadstandin: serves the stand-ins for the loading program's objects on the
// bus (test tooling); ends when no client holds one any more.
#include "platform/automation/servermain.h"
#include "tools/loadstandin/loadstandin_objects.h"

int main(int argc, char** argv)
{
    return automation::windowlessServerMain(argc, argv, loadstandin::library());
}
