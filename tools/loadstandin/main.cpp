// loadstandin: serves the stand-ins for the loading program's objects on the
// bus (test tooling); ends when no client holds one any more.
#include "platform/automation/broker.h"
#include "platform/automation/registration.h"
#include "platform/runtime/process.h"
#include "tools/loadstandin/loadstandin_objects.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (auto code = automation::handleRegistrationArguments(app.arguments(), loadstandin::library()))
        return *code;
    automation::Broker broker(loadstandin::library());
    broker.onNoClientReferences([] { runtime::endProcess(0); });
    if (!broker.start())
        return 1;
    return app.exec();
}
