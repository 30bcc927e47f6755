#include "core/servermain.h"

#include "platform/automation/broker.h"
#include "platform/automation/registration.h"

#include <QCoreApplication>
#include <QStringList>

#include <sys/prctl.h>

namespace core {

void prepareEventLoop()
{
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

std::optional<int> registration(int argc, char** argv, const Identity& identity)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    Core core(identity);
    return automation::handleRegistrationArguments(arguments, core.library());
}

int serve(QCoreApplication& app, Core& core, std::function<bool()> windowLoaded)
{
    automation::Broker broker(core.library());
    broker.onNoClientReferences([&core, windowLoaded] {
        if (!windowLoaded())
            core.endProcess();
    });
    if (!broker.start())
        return 1;
    return app.exec();
}

} // namespace core
