// The test server of the automation layer: serves AutoTest.Thing and ends
// when no client holds a reference any more.
#include "platform/automation/broker.h"
#include "platform/automation/registration.h"
#include "platform/runtime/process.h"
#include "tests/platform/automation/autotest_objects.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (auto code = automation::handleRegistrationArguments(app.arguments(), autotest::library()))
        return *code;
    automation::Broker broker(autotest::library());
    broker.onNoClientReferences([] { runtime::endProcess(0); });
    if (!broker.start())
        return 1;
    return app.exec();
}
