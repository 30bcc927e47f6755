// clientsdemo: shows the two client programs at work, for the demo. In one
// process, offscreen, it opens the starter form XKindler and clicks
// "Start Online!", opens the draught forwarder's window and clicks "Start!",
// and prints every DPS message that arrives at the far end of the
// forwarder's serial line (a pseudo-terminal) with its checksum checked.
// At the end it clicks "Stop!" and closes the starter form, which ends the
// online server when it was the last client.
//
//   clientsdemo --folder DIR [--seconds N]
//
// DIR is the forwarder's program folder: its "settings.ini", and
// ports/COM<N> is linked to the line for the port that the settings name.
#include "clients/draftfeed/dps.h"
#include "clients/draftfeed/settings.h"
#include "clients/draftfeed/window.h"
#include "clients/kindler/mainform.h"
#include "platform/automation/proxy.h"
#include "platform/runtime/appinfo.h"
#include "platform/runtime/error.h"
#include "tests/harness/pty.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

void printMessages(QByteArray& pending)
{
    for (qsizetype end = pending.indexOf("\r\n"); end >= 0; end = pending.indexOf("\r\n")) {
        const QByteArray message = pending.left(end + 2);
        pending.remove(0, end + 2);
        const bool whole = message.size() == qsizetype(draftfeed::MessageLength) && message.startsWith("#0");
        const bool checked = whole && draftfeed::AppendChecksum(message.left(11)) == message;
        std::printf("  DPS <- %-12s  %s %s  %s\n", message.left(12).constData(), message.mid(2, 2).constData(),
                    message.mid(4, 6).constData(), checked ? "checksum ok" : "BAD MESSAGE");
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString folder = args.value(args.indexOf(QStringLiteral("--folder")) + 1);
    const int seconds = args.contains(QStringLiteral("--seconds"))
        ? args.value(args.indexOf(QStringLiteral("--seconds")) + 1).toInt()
        : 5;
    if (!args.contains(QStringLiteral("--folder")) || folder.isEmpty()) {
        std::fprintf(stderr, "usage: clientsdemo --folder DIR [--seconds N]\n");
        return 2;
    }
    runtime::setProgramFolderOverride(folder);
    try {
        harness::PtyPair dps;
        if (!harness::linkPort(folder, draftfeed::ReadSettings().commPort, dps.slavePath())) {
            std::fprintf(stderr, "clientsdemo: cannot link the DPS line into %s\n", qPrintable(folder));
            return 1;
        }

        kindler::MainForm kindlerForm(automation::ClientBus::shared());
        kindlerForm.onFailure([](const runtime::Error& e) { std::printf("XKindler: %s\n", e.what()); });
        kindlerForm.Form_Load();
        std::printf("XKindler: \"%s\" clicked\n", qPrintable(kindlerForm.cmdStart->text()));
        kindlerForm.cmdStart->click();

        draftfeed::OnlineWindow feed([] { return automation::Proxy::create(draftfeed::ConnectorProgId); });
        feed.Form_Load();
        std::printf("draftfeed: \"%s\" clicked, a tick every %d ms\n", qPrintable(feed.cmdStart->text()),
                    feed.settings().interval);
        feed.cmdStart->click();

        QByteArray pending;
        QTimer reader;
        QObject::connect(&reader, &QTimer::timeout, [&] {
            pending += dps.readAvailable();
            printMessages(pending);
        });
        reader.start(50);
        QTimer window;
        QObject::connect(&window, &QTimer::timeout, [&] {
            std::printf("draftfeed window: fore %s  aft %s  stb %s  port %s  trim %s  heel %s  %s\n",
                        qPrintable(feed.txtDF->text()), qPrintable(feed.txtDA->text()), qPrintable(feed.txtDS->text()),
                        qPrintable(feed.txtDP->text()), qPrintable(feed.txtTrim->text()),
                        qPrintable(feed.txtHeel->text()), qPrintable(feed.statusLine->text()));
        });
        window.start(feed.settings().interval > 0 ? feed.settings().interval : 1000);
        QTimer::singleShot(seconds * 1000, &app, [&] {
            feed.cmdStop->click();
            std::printf("draftfeed: \"Stop!\" clicked\n");
            kindlerForm.close();
            std::printf("XKindler: closed; the online server ends with this process, its last client\n");
            QCoreApplication::quit();
        });
        return app.exec();
    } catch (const runtime::Error& e) {
        std::fprintf(stderr, "clientsdemo: %s\n", e.what());
        return 1;
    }
}
