#pragma once
// A busreply in the test process: rows given by the test, a pty as its
// line, and stand-ins of the loading program's results object and the
// results store that answer in the process.

#include "servers/busreply/busreply.h"
#include "template/server_fixture.h"
#include "tests/harness/pty.h"

#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <map>

namespace busreply_test {

using namespace server_test;

// An object answering calls by member name (lower case) from handlers.
class FakeObject : public automation::Dispatch {
public:
    using Handler = std::function<automation::Variant(std::vector<automation::Variant>&)>;
    std::map<QString, Handler> members;
    std::map<QString, int> calls;

    automation::Variant invoke(const QString& name, uint16_t, std::vector<automation::Variant>& args) override
    {
        const QString key = name.toLower();
        ++calls[key];
        const auto it = members.find(key);
        if (it == members.end())
            runtime::raise(runtime::err::NotSupported);
        return it->second(args);
    }
};

// One strength read-out point of the stand-in store.
struct Point {
    QString name = QStringLiteral("0");
    double sf = 0, bm = 0, sfperc = 0, bmperc = 0;
};

class Busreply : public ServerTest<busreply::BusreplyServer> {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        points.assign(101, Point{});
        loadingResults->members[QStringLiteral("settallybox")] = [](auto&) { return automation::Variant(); };
        loading->members[QStringLiteral("results")] = [this](auto&) { return automation::Variant(automation::DispatchPtr(loadingResults)); };
        store->members[QStringLiteral("resobj")] = [this](auto&) { return automation::Variant(automation::DispatchPtr(storeResults)); };
        storeResults->members[QStringLiteral("hassf")] = [this](auto&) { return automation::Variant(hasSF); };
        storeResults->members[QStringLiteral("getstrdata")] = [this](std::vector<automation::Variant>& a) {
            if (onRead)
                onRead();
            const Point& p = points.at(std::size_t(a[0].toDouble()));
            // A text of its own, as one that came over the bus.
            a[1] = automation::Variant(QString(p.name.constData(), p.name.size()));
            a[2] = automation::Variant(p.sf);
            a[3] = automation::Variant(p.bm);
            a[4] = automation::Variant(p.sfperc);
            a[5] = automation::Variant(p.bmperc);
            return automation::Variant();
        };
        server->createObject = [this](const QString& progId) -> automation::DispatchPtr {
            created.push_back(progId);
            if (progId == QLatin1String("clsHX"))
                return loading;
            return store;
        };
        pty = std::make_unique<harness::PtyPair>();
        ASSERT_TRUE(harness::linkPort(folder.path(), 5, pty->slavePath()));
        server->msCom1().setCommPort(5);
        server->msCom1().setPortOpen(true);
        state().DebugLevel = 3;
    }

    void TearDown() override
    {
        if (server && server->msCom1().portOpen())
            server->msCom1().setPortOpen(false);
        ServerTest::TearDown();
    }

    // What a start builds from the rows, with the link.
    void build(const std::vector<Row>& rows)
    {
        setRows(rows);
        server->QueryCreate();
        server->CreateRealTanks(false);
        server->core.CreateCompIDToIndexArray();
        server->setUpRowGrid();
        server->SetTallyboxDone = false;
        server->InitiateOnlineObject();
    }

    // A whole start as a client's StartOnline makes it, from the files: the
    // settings (port 5, level 3) and these tank definition rows.
    void startWith(const QByteArray& sdfile)
    {
        writeFile(QStringLiteral("busreply.ini"),
                  "9600\n5\n8\n1\nN\n1000\n1\n3\nFalse\nFalse\n0\nFalse\nFalse\nFalse\nFalse\n-1\n1\n");
        writeFile(QStringLiteral("Sdfile.1"), sdfile);
        state().OnlineStarted = false;
        server->CommunicationInitialize();
    }

    // Hands the question to the check; returns what went out on the line.
    QByteArray ask(const QByteArray& question)
    {
        QByteArray q = question;
        try {
            server->DecodeReceivedString(q, false);
        } catch (const runtime::Error&) {
            // passed on to the wait's error tail: no reply
        }
        return pty->readFor(100);
    }

    QString verify() { return server->form().lblVerify->text(); }

    std::shared_ptr<FakeObject> loading = std::make_shared<FakeObject>();
    std::shared_ptr<FakeObject> loadingResults = std::make_shared<FakeObject>();
    std::shared_ptr<FakeObject> store = std::make_shared<FakeObject>();
    std::shared_ptr<FakeObject> storeResults = std::make_shared<FakeObject>();
    std::vector<Point> points;
    // Runs as the store's GetStrData is called, before it answers.
    std::function<void()> onRead;
    bool hasSF = true;
    QStringList created;
    std::unique_ptr<harness::PtyPair> pty;
};

} // namespace busreply_test
