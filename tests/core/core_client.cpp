// A second client process of an online server for the end-to-end tests:
//   core_client hold   creates Connector, takes GetOnlineObj, calls StartOnline,
//                      prints "ready" and waits for ever.
#include "platform/automation/proxy.h"
#include "platform/runtime/error.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        auto connector = automation::Proxy::create(QStringLiteral("Gaugeway.Connector"));
        automation::DispatchPtr online = connector->get(QStringLiteral("GetOnlineObj")).toObject();
        online->call(QStringLiteral("StartOnline"));
        std::printf("ready\n");
        std::fflush(stdout);
        return app.exec();
    } catch (const runtime::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
}
