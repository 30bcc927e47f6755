// The online server core end to end: the stand-in server on a private bus,
// with clients in this process (on separate connections) and in others.
#include "platform/automation/proxy.h"
#include "platform/runtime/error.h"
#include "tests/harness/bus.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include "tests/harness/errors.h"

using harness::errorOf;

using namespace automation;

namespace {

const QByteArray sdfile = "# test tanks\r\n"
                          "\"Tank One\":1:T1:REGPOLL:3:1:100:1:0:UN:0:0:1001:0\r\n"
                          "\"Tank One\":1:T1:REGPOLL:3:1:101:0.5:0:VO:0:0:1001:0\r\n"
                          "\"Tank Two\":1:T2:REGPOLL:3:1:102:1:0:IN:0:0:1002:0\r\n"
                          "\"Tank Two\":1:T2:REGPOLL:16:1:200:1:0:in:0:0:1002:0\r\n";

class CoreBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.ok());
        server = folder.install(QStringLiteral(STANDIN_SERVER));
        folder.write(QStringLiteral("Sdfile.1"), sdfile);
        settings("50\n0\n3\n");
        ASSERT_TRUE(folder.registerProgram(server, bus));
    }

    void settings(const QByteArray& text) { folder.write(QStringLiteral("standin.ini"), text); }

    // Each client name is a separate bus connection, so "a" and "b" count as two clients to the
    // server.
    std::shared_ptr<Proxy> connector(const QString& client = QStringLiteral("a"))
    {
        return Proxy::create(QStringLiteral("Gaugeway.Connector"), bus.client(client));
    }

    static std::shared_ptr<Proxy> onlineOf(const std::shared_ptr<Proxy>& c)
    {
        // GetOnlineObj is read as a property that returns an object, and the cast gives a Proxy
        // whose members the tests can call.
        return std::dynamic_pointer_cast<Proxy>(c->get(QStringLiteral("GetOnlineObj")).toObject());
    }

    QString log() const { return QString::fromUtf8(folder.read(QStringLiteral("Logs/standinServer.log"))); }

    qint64 serverPid()
    {
        QDBusConnection c = bus.connection(QStringLiteral("watch"));
        // The pid behind the connector's well-known name, looked up on a separate connection so no
        // client connection is touched.
        return c.interface()->servicePid(QStringLiteral("org.automation.gaugeway.connector")).value();
    }

    bool ended(qint64 pid, int timeoutMs = 5000)
    {
        return harness::waitUntil([&] { return !harness::processAlive(pid); }, timeoutMs);
    }

    // NewData events of an object, counted.
    static std::shared_ptr<int> countNewData(const std::shared_ptr<Proxy>& online)
    {
        // The counter is shared with the handler, so it outlives this call and the test can read
        // it while events arrive.
        auto count = std::make_shared<int>(0);
        online->onEvent(QStringLiteral("NewData"), [count](const std::vector<Variant>&) { ++*count; });
        return count;
    }

    static void settle(int ms)
    {
        // A condition that never holds, so this waits the full time.
        harness::waitUntil([] { return false; }, ms);
    }

    harness::PrivateBus bus;
    harness::ProgramFolder folder;
    QString server;
};

} // namespace

TEST_F(CoreBus, StopOnlineActsOnlyWithAtMostOneClient)
{
    auto ca = connector(QStringLiteral("a"));
    auto oa = onlineOf(ca);
    auto cb = connector(QStringLiteral("b"));
    auto ob = onlineOf(cb);
    auto events = countNewData(oa);
    oa->call(QStringLiteral("StartOnline"));
    // Two NewData events show the trigger cycles are running.
    ASSERT_TRUE(harness::waitUntil([&] { return *events >= 2; }, 5000));

    ob->call(QStringLiteral("StopOnline")); // two clients: nothing happens
    const int before = *events;
    // Events keep coming after b's StopOnline, so polling did not stop.
    EXPECT_TRUE(harness::waitUntil([&] { return *events >= before + 2; }, 5000));
    EXPECT_FALSE(log().contains(QStringLiteral("Requested Close to system")));

    ob.reset();
    cb.reset(); // one client left
    // StopOnline is called again on each check, because the server may still count b until it sees
    // b's release.
    EXPECT_TRUE(harness::waitUntil(
        [&] {
            oa->call(QStringLiteral("StopOnline"));
            return log().contains(QStringLiteral("Requested Close to system"));
        },
        5000));
    settle(200); // a cycle that was running finishes
    const int stopped = *events;
    settle(500);
    // No event in the following 500 ms shows the trigger stays off after the stop.
    EXPECT_EQ(*events, stopped);
    EXPECT_EQ(oa->get(QStringLiteral("Ullage"), {Variant(int32_t(1001))}).toDouble() > 10.0, true);
}

TEST_F(CoreBus, TwoGetOnlineObjOnOneConnectorCountTwice)
{
    auto c = connector();
    auto o1 = onlineOf(c);
    auto o2 = onlineOf(c);
    // Both reads on one connector return the same object, and each read raises the client count by
    // one.
    EXPECT_EQ(o1->path(), o2->path());
    o1->call(QStringLiteral("StartOnline"));
    const qint64 pid = serverPid();
    c.reset(); // the count falls from 2 to 1: nothing more happens
    settle(300);
    EXPECT_TRUE(harness::processAlive(pid));
    o1->call(QStringLiteral("StopOnline"));
    // With a count of 1, StopOnline acts right away.
    EXPECT_TRUE(log().contains(QStringLiteral("Requested Close to system")));
    // The count stays 1, so the shared object and the process stay too.
    o1.reset();
    o2.reset();
    settle(300);
    EXPECT_TRUE(harness::processAlive(pid));
}

TEST_F(CoreBus, AConnectorWithoutGetOnlineObjDoesNotLowerTheCount)
{
    auto ca = connector();
    auto oa = onlineOf(ca);
    oa->call(QStringLiteral("StartOnline"));
    const qint64 pid = serverPid();
    // A connector that never handed out the online object added nothing to the count, so releasing
    // it lowers nothing.
    connector(QStringLiteral("b")).reset(); // created and released at once
    settle(500);
    EXPECT_TRUE(harness::processAlive(pid));
    EXPECT_FALSE(log().contains(QStringLiteral("Closing online program")));
    EXPECT_NO_THROW(oa->get(QStringLiteral("IndexCount")));
}

TEST_F(CoreBus, StartOnlineRunsOnlyWhenStoppedAndStopBeforeStartDoesNothing)
{
    auto c = connector();
    auto o = onlineOf(c);
    o->call(QStringLiteral("StopOnline"));
    // Before any start-up there are no tank tables, so reading IndexCount fails.
    EXPECT_EQ(errorOf([&] { o->get(QStringLiteral("IndexCount")); }), runtime::err::SubscriptOutOfRange);
    o->call(QStringLiteral("StartOnline"));
    // The second start finds the server running and does not initialize again.
    o->call(QStringLiteral("StartOnline"));
    EXPECT_EQ(log().count(QStringLiteral("*****Initializing....*****")), 1);
    EXPECT_FALSE(log().contains(QStringLiteral("Requested Close to system")));
    EXPECT_EQ(o->get(QStringLiteral("IndexCount")).toInt32(), 2);

    // T2's innage is writable because its lower-case row comes after the upper-case one and sets
    // the slot writable.
    o->put(QStringLiteral("Innage"), Variant(4.5), {Variant(int32_t(1002))});
    o->call(QStringLiteral("StopOnline"));
    o->call(QStringLiteral("StartOnline")); // a full start-up again
    EXPECT_EQ(log().count(QStringLiteral("*****Initializing....*****")), 2);
}

TEST_F(CoreBus, ReleasingObjOnlineFirstEndsTheProcessWithoutClosingLines)
{
    auto c = connector();
    auto o = onlineOf(c);
    o->call(QStringLiteral("StartOnline"));
    const qint64 pid = serverPid();
    // Releasing the online object before the connector ends the process without unloading the
    // window.
    o.reset();
    c.reset();
    EXPECT_TRUE(ended(pid));
    EXPECT_TRUE(log().contains(QStringLiteral("*****Finished initializing....*****")));
    EXPECT_FALSE(log().contains(QStringLiteral("Closing online program")));
}

TEST_F(CoreBus, ReleasingTheConnectorFirstUnloadsTheWindow)
{
    auto c = connector();
    auto o = onlineOf(c);
    o->call(QStringLiteral("StartOnline"));
    const qint64 pid = serverPid();
    // Releasing the connector first lets the window unload, which writes the closing lines and
    // then ends the process.
    c.reset();
    EXPECT_TRUE(ended(pid));
    EXPECT_TRUE(log().endsWith(QStringLiteral("Closing online program\r\n"))) << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("Closing comport # 1\r\n")));
}

TEST_F(CoreBus, ADirectlyCreatedObjOnlineSharesTheTablesButNotTheCountOrTheEvents)
{
    auto c = connector();
    auto o = onlineOf(c);
    auto events = countNewData(o);
    o->call(QStringLiteral("StartOnline"));
    ASSERT_TRUE(harness::waitUntil([&] { return *events >= 1; }, 5000));

    // Created on another connection, the direct object has its own path but reads and writes the
    // same tank values.
    auto direct = Proxy::create(QStringLiteral("Gaugeway.objOnline"), bus.client(QStringLiteral("b")));
    EXPECT_NE(direct->path(), o->path());
    direct->put(QStringLiteral("Temp1"), Variant(3.0), {Variant(int32_t(1001))});
    EXPECT_EQ(o->get(QStringLiteral("Temp1"), {Variant(int32_t(1001))}).toDouble(), 3.0);
    auto directEvents = countNewData(direct);
    settle(300);
    EXPECT_EQ(*directEvents, 0); // the cycles raise NewData on the shared object only
    direct->call(QStringLiteral("Update"));
    EXPECT_TRUE(harness::waitUntil([&] { return *directEvents == 1; }, 5000));

    o->call(QStringLiteral("StopOnline")); // the direct object is no client: one client, so this acts
    EXPECT_TRUE(log().contains(QStringLiteral("Requested Close to system")));

    const qint64 pid = serverPid();
    direct.reset(); // the end of any objOnline ends the process
    EXPECT_TRUE(ended(pid));
}

TEST_F(CoreBus, UpdateRaisesNewDataToEverySubscriber)
{
    auto c = connector(QStringLiteral("a"));
    auto o = onlineOf(c);
    auto c2 = connector(QStringLiteral("b"));
    auto o2 = onlineOf(c2);
    auto first = countNewData(o);
    auto second = countNewData(o2);
    // One Update reaches every subscriber through the shared object, even with no start-up.
    o->call(QStringLiteral("Update"));
    EXPECT_TRUE(harness::waitUntil([&] { return *first == 1 && *second == 1; }, 5000));
}

TEST_F(CoreBus, AClientKilledMidSessionReleasesEverything)
{
    QProcess other;
    other.start(QStringLiteral(CORE_CLIENT), {QStringLiteral("hold")});
    // core_client prints "ready" only after its StartOnline returned, so a readable line means it
    // holds the server.
    ASSERT_TRUE(harness::waitUntil([&] { return other.canReadLine(); }, 20000));
    const qint64 pid = serverPid();

    auto c = connector(); // a second client keeps the server alive
    auto o = onlineOf(c);
    ::kill(static_cast<pid_t>(other.processId()), SIGKILL);
    other.waitForFinished(5000);
    // Gives the server time to see the killed client's connection drop and release its references.
    settle(500);
    ASSERT_TRUE(harness::processAlive(pid));
    o->call(QStringLiteral("StopOnline")); // one client left: it acts
    EXPECT_TRUE(harness::waitUntil([&] { return log().contains(QStringLiteral("Requested Close to system")); }, 2000));

    QProcess alone;
    alone.start(QStringLiteral(CORE_CLIENT), {QStringLiteral("hold")});
    ASSERT_TRUE(harness::waitUntil([&] { return alone.canReadLine(); }, 20000));
    o.reset();
    c.reset();
    settle(300);
    // The new process is now the only holder, so the server stays until that process is killed.
    ASSERT_TRUE(harness::processAlive(pid));
    ::kill(static_cast<pid_t>(alone.processId()), SIGKILL);
    alone.waitForFinished(5000);
    EXPECT_TRUE(ended(pid));
}

TEST_F(CoreBus, ClientCallsAreServedWhileACycleWaits)
{
    // Each cycle pauses 1500 ms inside Wait.
    settings("50\n1500\n3\n");
    auto c = connector();
    auto o = onlineOf(c);
    o->call(QStringLiteral("StartOnline"));
    // "waiting" is shown only between the start of Wait and the end of the cycle, so a read that
    // returns it was served during the pause.
    EXPECT_TRUE(harness::waitUntil(
        [&] { return o->get(QStringLiteral("ErrorDescription")).toString() == QStringLiteral("waiting"); }, 5000));
    // Answered inside the pause, not after it.
    EXPECT_EQ(o->get(QStringLiteral("ErrorDescription")).toString(), QStringLiteral("waiting"));
}

TEST_F(CoreBus, AnUnknownCompIdIsAnErrorForThatClientOnly)
{
    auto c = connector();
    auto o = onlineOf(c);
    o->call(QStringLiteral("StartOnline"));
    const qint64 pid = serverPid();
    // The unknown id 12 fails only this call. The server logs a fatal line but keeps running and
    // writes no "Ending....".
    EXPECT_EQ(errorOf([&] { o->get(QStringLiteral("ErrorUllage"), {Variant(int32_t(12))}); }),
              runtime::err::SubscriptOutOfRange);
    EXPECT_FALSE(o->get(QStringLiteral("ExistUllage"), {Variant(int32_t(12))}).toBool());
    EXPECT_TRUE(o->get(QStringLiteral("ExistUllage"), {Variant(int32_t(1001))}).toBool());
    EXPECT_TRUE(harness::processAlive(pid));
    EXPECT_TRUE(log().contains(QStringLiteral(
        "FATAL ERROR - Section: Search CompID. Tried to adress CompID: 12 It does NOT exist in SDfile!\r\n")));
    EXPECT_FALSE(log().contains(QStringLiteral("Ending....")));
}

TEST_F(CoreBus, TheThreeBindingsGiveTheSameAnswer)
{
    auto c = connector();
    auto o = onlineOf(c);
    o->call(QStringLiteral("StartOnline"));
    o->put(QStringLiteral("VOLUMEOFATMOSPHERE"), Variant(2.25), {Variant(int32_t(1002))});
    std::vector<Variant> byId{Variant(int32_t(1002))};
    // The same property read by dispatch id, with the comp id as its only argument.
    EXPECT_EQ(o->invokeId(0x6803006D, PropertyGet, byId).toDouble(), 2.25);
    std::vector<Variant> byPosition{Variant(int32_t(1002))};
    // VolumeOfAtmosphere is family 22: its get is at position 5 + 7 * 21 + 1.
    EXPECT_EQ(o->callByPosition(QStringLiteral("{DFC78D59-442E-11D3-85BF-0060087360B5}"), 153, byPosition).toDouble(),
              2.25);
    // The starter form's binding: GetOnlineObj at position 1 of _Connector, StopOnline at 3.
    std::vector<Variant> none;
    EXPECT_TRUE(c->callByPosition(QStringLiteral("{DFC78D5C-442E-11D3-85BF-0060087360B5}"), 1, none).isObject());
    EXPECT_NO_THROW(o->callByPosition(QStringLiteral("{DFC78D59-442E-11D3-85BF-0060087360B5}"), 3, none));
    EXPECT_TRUE(log().contains(QStringLiteral("Requested Close to system")) == false); // count is 2 now
}

namespace {

// How the server is asked to end from outside.
enum class EndRequest { Terminate, HangUp, BusLost };

struct EndCase {
    EndRequest request;
    bool started; // the window was loaded by a start-up
};

class CoreEnd : public CoreBus, public ::testing::WithParamInterface<EndCase> {};

} // namespace

TEST_P(CoreEnd, ATerminationRequestOrTheLossOfTheBusWritesTheClosingLines)
{
    auto c = connector();
    auto o = onlineOf(c);
    if (GetParam().started)
        o->call(QStringLiteral("StartOnline"));
    const qint64 pid = serverPid();
    switch (GetParam().request) {
    case EndRequest::Terminate: ::kill(static_cast<pid_t>(pid), SIGTERM); break;
    case EndRequest::HangUp: ::kill(static_cast<pid_t>(pid), SIGHUP); break;
    // Stopping the bus takes the server's connection away rather than signalling it.
    case EndRequest::BusLost: bus.stop(); break;
    }
    ASSERT_TRUE(ended(pid, 10000));
    if (GetParam().started) {
        EXPECT_TRUE(log().contains(QStringLiteral("Closing comport # 1\r\n"))) << log().toStdString();
        EXPECT_TRUE(log().endsWith(QStringLiteral("Closing online program\r\n"))) << log().toStdString();
    } else {
        EXPECT_TRUE(log().isEmpty()); // no start-up, no log
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, CoreEnd,
                         ::testing::Values(EndCase{EndRequest::Terminate, true}, EndCase{EndRequest::HangUp, true},
                                           EndCase{EndRequest::BusLost, true}, EndCase{EndRequest::Terminate, false},
                                           EndCase{EndRequest::BusLost, false}));

TEST_F(CoreBus, AReferenceToAConnectionThatNeverAnswersDoesNotStopTheCycle)
{
    settings("50\n100\n3\n"); // every cycle waits 100 ms: calls arrive inside the wait
    // A connection that joins the bus and never answers calls made to it.
    harness::SilentConnection silent(bus.address());
    ASSERT_FALSE(silent.uniqueName().isEmpty());
    auto c = connector();
    auto o = onlineOf(c);
    // A long timeout, so a stall would show as elapsed time above 15 s rather than as a failed
    // call.
    o->setTimeout(20000);
    auto events = countNewData(o);
    o->call(QStringLiteral("StartOnline"));
    ASSERT_TRUE(harness::waitUntil([&] { return *events >= 2; }, 5000));
    // A reference to an object on the silent connection, passed to the server as an argument.
    const auto hung = std::make_shared<Proxy>(bus.client(), silent.uniqueName(), QStringLiteral("/Hung/1"), true);

    // Refused before any argument is decoded: no reference is taken.
    std::vector<Variant> wrongCount{Variant(DispatchPtr(hung))};
    // Update with one argument is refused before decoding, so the server never touches the hung
    // object.
    EXPECT_EQ(errorOf([&] { o->invoke(QStringLiteral("Update"), Method, wrongCount); }),
              runtime::err::WrongArgumentCount);
    // Kept: the reference is taken without waiting for the hung client.
    for (int i = 0; i < 5; ++i) {
        const int before = *events;
        QElapsedTimer clock;
        clock.start();
        // Storing the hung reference in common data entry 0 must return well inside the timeout,
        // and the cycles must keep raising NewData afterwards.
        o->put(QStringLiteral("CommonDataValue"), Variant(DispatchPtr(hung)), {Variant(int32_t(0))});
        EXPECT_LT(clock.elapsed(), 15000);
        EXPECT_TRUE(harness::waitUntil([&] { return *events >= before + 2; }, 5000)) << "call " << i;
    }
    // The five references went out from the server's serving connection,
    // ahead of its answers; the refused call took none.
    // (The test's own client takes one on each reference that comes back.)
    EXPECT_EQ(silent.callersOf(QStringLiteral("AddRef")).count(c->service()), 5);
}
