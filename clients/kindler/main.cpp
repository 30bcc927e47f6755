// XKindler: the starter form. Its buttons start and stop the data flow of
// the online server registered under Gaugeway, by hand; closing it lets go
// of the server, which ends when it was the server's last client.
#include "clients/kindler/mainform.h"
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
    kindler::MainForm form(automation::ClientBus::shared());
    // No step handles its errors: the program reports them and ends.
    auto fail = [](const runtime::Error& e) {
        runtime::messageBox(runtime::unhandledErrorText(e));
        runtime::endProcess(1);
    };
    form.onFailure(fail);
    try {
        form.Form_Load();
    } catch (const runtime::Error& e) {
        fail(e);
    }
    form.show();
    return app.exec();
}
