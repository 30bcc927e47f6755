/*
 * Starts an online server in stages: prepareEventLoop and registration run before the
 * QCoreApplication exists, then serve publishes the core's library through a broker and runs the
 * event loop until it quits. attach links the broker's and the process's end signals to the core.
 */
#include "core/servermain.h"

#include "platform/automation/broker.h"
#include "platform/automation/registration.h"
#include "platform/runtime/display.h"
#include "platform/runtime/process.h"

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
    // A Core is built here only to give its library to the registration step.
    Core core(identity);
    if (auto code = automation::handleRegistrationArguments(arguments, core.library()))
        return code;
    runtime::chooseWindowPlatform();
    return std::nullopt;
}

void attach(automation::Broker& broker, Core& core, std::function<bool()> windowLoaded)
{
    // The handlers capture core by reference, so core must outlive the broker and the termination
    // handler.
    broker.onNoClientReferences([&core, windowLoaded] {
        if (!windowLoaded())
            core.endProcess();
    });
    broker.onBusLost([&core] { core.unloadOnRequest(); });
    runtime::onTerminationRequest([&core] { core.unloadOnRequest(); });
}

int serve(QCoreApplication& app, Core& core, std::function<bool()> windowLoaded)
{
    core.setDisplayNote(runtime::takeDisplayNote());
    automation::Broker broker(core.library());
    attach(broker, core, std::move(windowLoaded));
    if (!broker.start())
        return 1;
    return app.exec();
}

} // namespace core
