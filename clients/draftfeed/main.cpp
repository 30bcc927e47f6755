// draftfeed: the draught forwarder. Sends the draughts, trim and list of the
// online server registered under Gaugeway to the DPS on a serial line, one
// message per value every send interval, between the Start! and Stop! clicks.
// Its settings are "settings.ini" in the program folder.
#include "clients/draftfeed/window.h"
#include "platform/automation/proxy.h"
#include "platform/runtime/display.h"
#include "platform/runtime/msgbox.h"
#include "platform/runtime/process.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    runtime::chooseWindowPlatform();
    QApplication app(argc, argv);
    if (const QString note = runtime::takeDisplayNote(); !note.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(note));
    draftfeed::OnlineWindow window([] { return automation::Proxy::create(draftfeed::ConnectorProgId); });
    try {
        window.Form_Load();
    } catch (const runtime::Error& e) {
        runtime::messageBox(runtime::unhandledErrorText(e));
        return 1;
    }
    // The references to the online server are not let go first: the bus
    // releases them when the process has gone.
    window.onClosed([] { runtime::endProcess(0); });
    window.show();
    return app.exec();
}
