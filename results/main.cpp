// Tallybox: the results store. A windowless automation server that the bus
// starts on a client's first ResMain; it ends when no client holds any of
// its objects any more.
#include "platform/automation/broker.h"
#include "platform/automation/registration.h"
#include "platform/runtime/process.h"
#include "results/tallybox_library.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (auto code = automation::handleRegistrationArguments(app.arguments(), results::library()))
        return *code;
    automation::Broker broker(results::library());
    broker.onNoClientReferences([] { runtime::endProcess(0); });
    if (!broker.start())
        return 1;
    return app.exec();
}
