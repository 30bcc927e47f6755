// The test server of the automation layer: serves AutoTest.Thing and ends
// when no client holds a reference any more.
#include "platform/automation/servermain.h"
#include "tests/platform/automation/autotest_objects.h"

int main(int argc, char** argv)
{
    return automation::windowlessServerMain(argc, argv, autotest::library());
}
