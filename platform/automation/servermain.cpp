/*
 * Runs a server program that has no window: it creates the application object, builds the served
 * program, handles the registration arguments before any broker exists, then starts the broker on
 * the program's library and runs the event loop until the process ends.
 */
#include "platform/automation/servermain.h"

#include "platform/automation/broker.h"
#include "platform/automation/registration.h"
#include "platform/runtime/process.h"

#include <QCoreApplication>

namespace automation {

void ServedProgram::attach(Broker& broker)
{
    // When the broker reports that no client holds a reference any more, the process ends with
    // code 0.
    broker.onNoClientReferences([] { runtime::endProcess(0); });
}

int windowlessServerMain(int argc, char** argv, const std::function<std::unique_ptr<ServedProgram>()>& make)
{
    QCoreApplication app(argc, argv);
    // make runs only after the QCoreApplication is constructed.
    const std::unique_ptr<ServedProgram> program = make();
    if (auto code = handleRegistrationArguments(app.arguments(), program->library()))
        return *code;
    Broker broker(program->library());
    program->attach(broker);
    if (!broker.start())
        return 1;
    return app.exec();
}

int windowlessServerMain(int argc, char** argv, const Library& library)
{
    struct Fixed : ServedProgram {
        explicit Fixed(const Library& l) : lib(l) {}
        const Library& library() const override { return lib; }
        // Holds only a reference, so the library must outlive the call to windowlessServerMain.
        const Library& lib;
    };
    return windowlessServerMain(argc, argv, [&library] { return std::make_unique<Fixed>(library); });
}

} // namespace automation
