// hxstandin: serves the stand-in for the loading program's clsHX on the bus
// (test tooling). It keeps running until it is ended, as the loading
// program does, so that its objects outlive a client that lets them go.
#include "platform/automation/broker.h"
#include "platform/automation/registration.h"
#include "tools/hxstandin/hxstandin_objects.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (auto code = automation::handleRegistrationArguments(app.arguments(), hxstandin::library()))
        return *code;
    automation::Broker broker(hxstandin::library());
    if (!broker.start())
        return 1;
    return app.exec();
}
