// A client process for the end-to-end tests of the results store: creates a
// ResMain, takes ResObj, listens to both result events and then serves
// commands from its standard input, one per line:
//   put NAME TEXT   writes the text into the property (the store converts it)
//   get NAME        prints "value TEXT"
//   quit            ends the program (so does the end of the input)
// It prints "ready BUS PATH" once it listens, and "event NAME" per event.
#include "platform/automation/proxy.h"
#include "platform/runtime/error.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using namespace automation;

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        auto resMain = Proxy::create(QStringLiteral("Tallybox.ResMain"));
        auto results = std::dynamic_pointer_cast<Proxy>(resMain->get(QStringLiteral("ResObj")).toObject());
        if (!results)
            return 2;
        for (const QString& event : {QStringLiteral("NewStressResults"), QStringLiteral("NewStabResults")})
            results->onEvent(event, [event](const std::vector<Variant>&) { say(QStringLiteral("event ") + event); });
        // A call after subscribing: the bus has the subscription before "ready".
        results->get(QStringLiteral("VesselName"));
        say(QStringLiteral("ready %1 %2").arg(results->service(), results->path()));

        QByteArray pending;
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            char buffer[4096];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                QCoreApplication::quit();
                return;
            }
            pending.append(buffer, static_cast<qsizetype>(n));
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(pending.left(end));
                pending.remove(0, end + 1);
                const QString command = line.section(QLatin1Char(' '), 0, 0);
                const QString name = line.section(QLatin1Char(' '), 1, 1);
                try {
                    if (command == QLatin1String("put")) {
                        results->put(name, Variant(line.section(QLatin1Char(' '), 2)));
                        say(QStringLiteral("ok"));
                    } else if (command == QLatin1String("get")) {
                        say(QStringLiteral("value ") + results->get(name).toString());
                    } else if (command == QLatin1String("quit")) {
                        QCoreApplication::quit();
                    }
                } catch (const runtime::Error& e) {
                    say(QStringLiteral("error %1").arg(e.number()));
                }
            }
        });
        return app.exec();
    } catch (const runtime::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
}
