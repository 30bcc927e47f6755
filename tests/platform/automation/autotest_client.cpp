// A second client process for the tests of the automation layer.
//   autotest_client hold    creates a Thing, prints "pid <server pid>" and waits for ever
//   autotest_client listen BUS PATH  takes a reference to that object, prints "ready",
//                                    prints each Changed event, ends after 2 events
#include "platform/automation/proxy.h"
#include "platform/runtime/error.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The mode is the first argument. A missing or unknown mode skips every branch and ends with
    // exit code 1.
    const QString mode = app.arguments().value(1);
    try {
        if (mode == QLatin1String("hold")) {
            auto thing = automation::Proxy::create(QStringLiteral("AutoTest.Thing"));
            std::printf("pid %d\n", thing->get(QStringLiteral("ProcessId")).toInt32());
            std::fflush(stdout);
            // Nothing in this branch quits the loop, so the process runs until it is ended from
            // outside. Throughout, thing holds its reference to the server's object.
            return app.exec();
        }
        if (mode == QLatin1String("demo")) {
            auto thing = automation::Proxy::create(QStringLiteral("AutoTest.Thing"));
            std::printf("server process %d\n", thing->get(QStringLiteral("ProcessId")).toInt32());
            thing->put(QStringLiteral("Value"), automation::Variant(21.0));
            // The value read back from the server is put into args, so that Twice works on that
            // element in place.
            std::vector<automation::Variant> args{thing->get(QStringLiteral("Value"))};
            // On the server, Twice stores its doubled argument back into args[0]. With 21 stored,
            // args[0] holds 42 when the call returns, and the next line prints that.
            thing->invoke(QStringLiteral("Twice"), automation::Method, args);
            std::printf("Twice(21) by reference gives %s\n", qPrintable(args[0].toString()));
            try {
                // Fail throws a runtime::Error whose number is its argument, here 8002. It is
                // caught just below so that the demo goes on to the event.
                thing->call(QStringLiteral("Fail"), {automation::Variant(int32_t(8002))});
            } catch (const runtime::Error& e) {
                std::printf("error %d from %s: %s\n", e.number(), qPrintable(e.source()), qPrintable(e.description()));
            }
            // The handler sets received. This shows whether the event already arrived while Fire
            // was still running, in which case quit came before exec and would not end a later
            // loop.
            bool received = false;
            thing->onEvent(QStringLiteral("Changed"), [&](const std::vector<automation::Variant>& a) {
                std::printf("event Changed(%s)\n", qPrintable(a.at(0).toString()));
                received = true;
                QCoreApplication::quit();
            });
            thing->call(QStringLiteral("Fire"), {automation::Variant(QStringLiteral("hello"))});
            // The event may already have come while the call waited.
            return received ? 0 : app.exec();
        }
        if (mode == QLatin1String("listen")) {
            // This attaches to an object that already exists, named by the bus and path in
            // arguments 2 and 3, instead of creating a new one.
            auto thing = std::make_shared<automation::Proxy>(automation::ClientBus::shared(), app.arguments().value(2),
                                                             app.arguments().value(3), false);
            int events = 0;
            thing->onEvent(QStringLiteral("Changed"), [&](const std::vector<automation::Variant>& args) {
                std::printf("event %s\n", qPrintable(args.at(0).toString()));
                std::fflush(stdout);
                // Only the second event ends the loop; the first is only printed.
                if (++events == 2)
                    QCoreApplication::quit();
            });
            // The handler is registered before "ready" is printed. Once a test reads that line,
            // any Changed event it causes reaches the handler.
            std::printf("ready %d\n", thing->get(QStringLiteral("ProcessId")).toInt32());
            std::fflush(stdout);
            // If two events have not come within 20 seconds, the process exits with 2. That keeps
            // a timeout apart from the normal 0.
            QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(2); });
            return app.exec();
        }
    } catch (const runtime::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        // Exit code 3 marks a runtime error. Code 1 is left for an unknown mode.
        return 3;
    }
    return 1;
}
