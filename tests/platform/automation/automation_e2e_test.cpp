// The automation layer end to end: a private bus, the test server activated
// through its .service file, and clients in this and other processes.
#include "platform/automation/busconnection.h"
#include "platform/automation/proxy.h"
#include "platform/automation/registration.h"
#include "platform/automation/wire.h"
#include "platform/runtime/error.h"
#include "tests/harness/bus.h"
#include "tests/platform/automation/autotest_objects.h"

#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <dbus/dbus.h>
#include "tests/harness/errors.h"

using harness::errorOf;

using namespace automation;

namespace {

// Each test gets its own private bus and program folder with the test server installed.
// Registration is left to each test, so the first one can check what happens before it.
class AutomationBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a private bus nothing below could run, so the test stops here.
        ASSERT_TRUE(bus.ok());
        server = folder.install(QStringLiteral(AUTOTEST_SERVER));
        connection = bus.connection();
        ASSERT_TRUE(connection.isConnected());
    }

    void registerServer() { ASSERT_TRUE(folder.registerProgram(server, bus)); }

    std::shared_ptr<Proxy> createThing() { return Proxy::create(QStringLiteral("AutoTest.Thing"), bus.client()); }

    harness::PrivateBus bus;
    harness::ProgramFolder folder;
    QString server;
    // Starts disconnected and is replaced in SetUp by the bus's own connection.
    QDBusConnection connection{QString()};
};

} // namespace

TEST_F(AutomationBus, FirstCallStartsTheServerOnlyOnceRegistered)
{
    // Before registration no service file exists, so creating by ProgId fails with
    // CantCreateObject instead of starting anything.
    EXPECT_EQ(errorOf([&] { createThing(); }), runtime::err::CantCreateObject);

    registerServer();
    const QString service = bus.servicesFolder() + QStringLiteral("/org.automation.autotest.thing.service");
    ASSERT_TRUE(QFile::exists(service));
    EXPECT_TRUE(QFile(service).open(QIODevice::ReadOnly));
    QFile f(service);
    f.open(QIODevice::ReadOnly);
    // The Exec line must name the installed copy, so the bus starts that program on first use. The
    // child class gets no service file of its own.
    EXPECT_TRUE(f.readAll().contains(("Exec=" + server).toUtf8()));
    EXPECT_FALSE(QFile::exists(bus.servicesFolder() + QStringLiteral("/org.automation.autotest.child.service")));

    auto thing = createThing();
    // A positive process id shows that the first call really activated a server process.
    EXPECT_GT(thing->get(QStringLiteral("ProcessId")).toInt32(), 0);

    // --unregserver must exit with 0 and take the service file away again.
    EXPECT_EQ(harness::runProgram(server, {QStringLiteral("--unregserver")}).exitCode, 0);
    EXPECT_FALSE(QFile::exists(service));
}

TEST_F(AutomationBus, AnEarlyBoundClientCreatesByClassIdentifierAtTheBusName)
{
    registerServer();
    const QString busName = wire::busNameForProgId(QStringLiteral("AutoTest.Thing"));
    // Created at the bus name by class identifier, with no ProgId lookup. The by-position call on
    // ThingIid then shows that the object answers.
    auto thing = Proxy::createAt(busName, QStringLiteral("{8a1e7c10-1111-4c2b-9f00-000000000011}"), bus.client());
    std::vector<Variant> none;
    EXPECT_GT(thing->callByPosition(autotest::ThingIid, 9, none).toInt32(), 0);
    // A class that this server does not serve, and a bus name nobody serves.
    EXPECT_EQ(errorOf([&] { Proxy::createAt(busName, QStringLiteral("{8A1E7C10-1111-4C2B-9F00-0000000000FF}"), bus.client()); }),
              runtime::err::CantCreateObject);
    EXPECT_EQ(errorOf([&] {
                  Proxy::createAt(QStringLiteral("org.automation.nobody.here"),
                                  QStringLiteral("{8A1E7C10-1111-4C2B-9F00-000000000011}"), bus.client());
              }),
              runtime::err::CantCreateObject);
}

TEST_F(AutomationBus, CallsByNameByIdAndByPositionAgree)
{
    registerServer();
    auto thing = createThing();
    // Member names match whatever their letter case: "vAlUe", "VALUE" and "value" all reach the
    // same property.
    thing->put(QStringLiteral("vAlUe"), Variant(12.5));
    std::vector<Variant> none;
    EXPECT_EQ(thing->invokeId(thing->dispIdOf(QStringLiteral("VALUE")), PropertyGet, none).toDouble(), 12.5);
    // Position 2 on ThingIid reads, and position 1 writes, the same property that the named member
    // does.
    EXPECT_EQ(thing->callByPosition(autotest::ThingIid, 2, none).toDouble(), 12.5);
    std::vector<Variant> put{Variant(7.0)};
    thing->callByPosition(autotest::ThingIid, 1, put);
    EXPECT_EQ(thing->get(QStringLiteral("value")).toDouble(), 7.0);

    EXPECT_EQ(errorOf([&] {
                  std::vector<Variant> a;
                  // An interface the object does not implement gives NoAutomationInterface, not a
                  // bus error.
                  thing->callByPosition(QStringLiteral("{00000000-0000-0000-0000-000000000000}"), 2, a);
              }),
              runtime::err::NoAutomationInterface);
    // An unknown name fails with NotSupported.
    EXPECT_EQ(errorOf([&] { thing->get(QStringLiteral("Nope")); }), runtime::err::NotSupported);
}

TEST_F(AutomationBus, ByReferenceArgumentsErrorsAndObjectsCrossTheBus)
{
    registerServer();
    auto thing = createThing();

    std::vector<Variant> args{Variant(21.0)};
    // Twice returns the doubled value and also writes it back into its by-reference argument: 21
    // becomes 42 in args[0].
    EXPECT_EQ(thing->invoke(QStringLiteral("Twice"), Method, args).toDouble(), 42.0);
    EXPECT_EQ(args[0].toDouble(), 42.0);

    // A one-based array of doubles {1.5, 2.5} sums to 4. It comes back with its lower bound kept
    // and element 2 set to 0 by the server.
    std::vector<Variant> arrayArgs{Variant(Array{code(VarType::R8), 1, {Variant(1.5), Variant(2.5)}})};
    EXPECT_EQ(thing->invoke(QStringLiteral("Sum"), Method, arrayArgs).toDouble(), 4.0);
    ASSERT_TRUE(arrayArgs[0].isArray());
    EXPECT_EQ(arrayArgs[0].toArray().lowerBound, 1);
    EXPECT_EQ(arrayArgs[0].toArray().at(2).toDouble(), 0.0);

    QString description, source;
    // A server-side automation error crosses the bus with its number, description and source
    // intact.
    EXPECT_EQ(errorOf([&] { thing->call(QStringLiteral("Fail"), {Variant(int32_t(8012))}); }, &description, &source),
              8012);
    EXPECT_EQ(description, QStringLiteral("Failed on purpose"));
    EXPECT_EQ(source, QStringLiteral("Thing"));

    thing->put(QStringLiteral("Name"), Variant(QStringLiteral("Alpha")));
    // The child object this client receives adds a second client reference. Resetting the pointer
    // releases it, which reaches the server asynchronously, hence the wait.
    DispatchPtr child = thing->get(QStringLiteral("Child")).toObject();
    ASSERT_TRUE(child);
    EXPECT_EQ(child->get(QStringLiteral("Owner")).toString(), QStringLiteral("child of Alpha"));
    EXPECT_EQ(thing->get(QStringLiteral("ClientRefs")).toInt32(), 2);
    child.reset();
    EXPECT_TRUE(harness::waitUntil([&] { return thing->get(QStringLiteral("ClientRefs")).toInt32() == 1; }, 5000));
}

TEST_F(AutomationBus, TwoClientProcessesShareTheServerAndAKilledClientLetsGo)
{
    registerServer();
    auto thing = createThing();
    const int32_t pid = thing->get(QStringLiteral("ProcessId")).toInt32();

    QProcess other;
    // In hold mode the other client prints the pid of the server it reached, so the same pid shows
    // that both share one server process.
    other.start(QStringLiteral(AUTOTEST_CLIENT), {QStringLiteral("hold")});
    // The other client has to start, connect and call before it prints, so the wait is generous.
    ASSERT_TRUE(harness::waitUntil([&] { return other.canReadLine(); }, 20000));
    EXPECT_EQ(other.readLine().trimmed(), QByteArray("pid ") + QByteArray::number(pid));
    EXPECT_EQ(thing->get(QStringLiteral("ClientRefs")).toInt32(), 2);

    ::kill(static_cast<pid_t>(other.processId()), SIGKILL);
    other.waitForFinished(5000);
    EXPECT_TRUE(harness::waitUntil([&] { return thing->get(QStringLiteral("ClientRefs")).toInt32() == 1; }, 1000));

    // The last reference ends this server.
    thing.reset();
    EXPECT_TRUE(harness::waitUntil([&] { return !harness::processAlive(pid); }, 5000));
}

TEST_F(AutomationBus, EventsReachEverySubscribedClient)
{
    registerServer();
    auto thing = createThing();
    std::vector<QString> received;
    thing->onEvent(QStringLiteral("Changed"), [&](const std::vector<Variant>& a) { received.push_back(a.at(0).toString()); });

    QProcess other;
    // The listener subscribes on the same service and object path. Its "ready" line ensures the
    // subscription exists before any event is fired.
    other.start(QStringLiteral(AUTOTEST_CLIENT), {QStringLiteral("listen"), thing->service(), thing->path()});
    ASSERT_TRUE(harness::waitUntil([&] { return other.canReadLine(); }, 20000));
    EXPECT_TRUE(other.readLine().startsWith("ready"));

    thing->call(QStringLiteral("Fire"), {Variant(QStringLiteral("one"))});
    thing->call(QStringLiteral("Fire"), {Variant(QStringLiteral("two"))});
    // Events must arrive in the order they were fired.
    EXPECT_TRUE(harness::waitUntil([&] { return received.size() == 2; }, 5000));
    EXPECT_EQ(received, (std::vector<QString>{QStringLiteral("one"), QStringLiteral("two")}));
    // It ends after its second event, maybe already while we waited above.
    ASSERT_TRUE(harness::waitUntil([&] { return other.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(other.exitCode(), 0);
    // The listener's whole output must be its two events and nothing more.
    EXPECT_EQ(other.readAllStandardOutput(), QByteArray("event one\nevent two\n"));
}

TEST_F(AutomationBus, IntrospectionShowsTheGeneratedMembers)
{
    registerServer();
    auto thing = createThing();
    // gdbus introspect must list the generated typed interface, the Dispatch interface and the
    // event interface, with the DispId annotation on a member.
    const harness::RunResult r = harness::runProgram(
        QStringLiteral("gdbus"), {QStringLiteral("introspect"), QStringLiteral("--address"), bus.address(),
                                  QStringLiteral("--dest"), thing->service(), QStringLiteral("--object-path"),
                                  thing->path()});
    // A failing gdbus run prints its error output, so a missing tool is told apart from a missing
    // member.
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const char* expected : {"interface org.automation.AutoTest._Thing", "get_Value(out d result)",
                                 "put_Value(in  d value,", "Twice(in  d x,", "interface org.automation.Dispatch",
                                 "Invoke(in  i dispId,", "interface org.automation.AutoTest.__Thing",
                                 "Changed(s text)", "@org.automation.DispId(\"0x60030002\")"})
        EXPECT_TRUE(r.out.contains(expected)) << expected << "\n" << r.out.toStdString();

    // The typed interface answers plain D-Bus calls too.
    const harness::RunResult call = harness::runProgram(
        QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--address"), bus.address(),
                                  QStringLiteral("--dest"), thing->service(), QStringLiteral("--object-path"),
                                  thing->path(), QStringLiteral("--method"),
                                  QStringLiteral("org.automation.AutoTest._Thing.Twice"), QStringLiteral("1.25")});
    // gdbus prints the return value and the by-reference argument, both doubled from 1.25.
    EXPECT_EQ(call.out.trimmed(), QByteArray("(2.5, 2.5)")) << call.err.toStdString();
}

TEST_F(AutomationBus, CallsThatNoMemberAnswersGetTheAutomationErrorTheyStandFor)
{
    registerServer();
    auto thing = createThing();
    // The error of a plain call: its D-Bus name and, for an automation
    // error, its number and source.
    auto errorOf = [&](const QString& path, const QString& interface, const QString& member,
                       const QVariantList& args = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(thing->service(), path, interface, member);
        call.setArguments(args);
        // Blocking with a 20 s limit keeps one stuck case from hanging the whole loop.
        const QDBusMessage reply = connection.call(call, QDBus::Block, 20000);
        if (reply.type() != QDBusMessage::ErrorMessage)
            return QStringLiteral("answer");
        if (reply.errorName() != wire::ErrorName)
            return reply.errorName();
        // The automation error's message carries its number and source as its first two lines,
        // joined here as, for example, "438 Thing".
        const QStringList parts = reply.errorMessage().split(QLatin1Char('\n'));
        return parts.value(0) + QLatin1Char(' ') + parts.value(1);
    };
    const QString typed = QStringLiteral("org.automation.AutoTest._Thing");
    const QString dispatch = wire::DispatchInterface;
    const QString path = thing->path();
    struct Case {
        const char* what;
        QString path;
        QString interface;
        QString member;
        QVariantList args;
        QString error;
    };
    // The expected numbers are 438 for an unknown member, 430 for an unknown interface, 450 for a
    // wrong argument count and 13 for a wrong type. The source is "Thing" for object calls and
    // "AutoTest" for factory calls on "/".
    const std::vector<Case> cases{
        {"unknown typed method", path, typed, QStringLiteral("NoSuchMember"), {}, QStringLiteral("438 Thing")},
        {"unknown method, no interface", path, QString(), QStringLiteral("NoSuchMember"), {}, QStringLiteral("438 Thing")},
        {"unknown interface", path, QStringLiteral("org.automation.AutoTest._Other"), QStringLiteral("Twice"), {},
         QStringLiteral("430 Thing")},
        {"unknown Dispatch method", path, dispatch, QStringLiteral("Destroy"), {}, QStringLiteral("438 Thing")},
        {"Invoke with too few arguments", path, dispatch, QStringLiteral("Invoke"), {QVariant(int(0x68030000))},
         QStringLiteral("450 Thing")},
        {"Invoke with a wrong type", path, dispatch, QStringLiteral("Invoke"),
         {QVariant(QStringLiteral("Value")), QVariant::fromValue(quint16(2)), QVariant(int(0))}, QStringLiteral("13 Thing")},
        {"typed method with a missing argument", path, typed, QStringLiteral("Twice"), {}, QStringLiteral("450 Thing")},
        {"unknown factory method", QStringLiteral("/"), wire::FactoryInterface, QStringLiteral("DestroyObject"),
         {QVariant(QStringLiteral("AutoTest.Thing"))}, QStringLiteral("438 AutoTest")},
        {"factory with a wrong type", QStringLiteral("/"), wire::FactoryInterface, QStringLiteral("CreateObject"),
         {QVariant(int(1))}, QStringLiteral("13 AutoTest")},
        {"factory on a foreign interface", QStringLiteral("/"), dispatch, QStringLiteral("CreateObject"),
         {QVariant(QStringLiteral("AutoTest.Thing"))}, QStringLiteral("430 AutoTest")},
        // An object that is gone stays a D-Bus error: the client maps it to 462.
        {"no such object", QStringLiteral("/Thing/99"), dispatch, QStringLiteral("AddRef"), {},
         QStringLiteral("org.freedesktop.DBus.Error.UnknownObject")},
        // The bus's own peer interface is answered as well.
        {"peer ping", QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"), {},
         QStringLiteral("answer")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.path, c.interface, c.member, c.args), c.error) << c.what;
    // None of the failing calls may leave an extra reference behind.
    EXPECT_EQ(thing->get(QStringLiteral("ClientRefs")).toInt32(), 1);
}

TEST_F(AutomationBus, AnArgumentListThatCannotFitIsRefusedBeforeItsArgumentsAreDecoded)
{
    registerServer();
    auto thing = createThing();
    harness::SilentConnection silent(bus.address());
    // A proxy for an object on a connection that never answers. Any AddRef sent to it is recorded
    // by the silent connection.
    const auto hung = std::make_shared<Proxy>(bus.client(), silent.uniqueName(), QStringLiteral("/Hung/1"), true);
    // References to a client that never answers, too many for the member:
    // none of them is decoded, so no reference is taken on any.
    std::vector<Variant> objects(1000, Variant(DispatchPtr(hung)));
    // Twice takes one argument, so 1000 are refused by their count. The empty AddRef record shows
    // that none of the object references was decoded.
    EXPECT_EQ(errorOf([&] { thing->invoke(QStringLiteral("Twice"), Method, objects); }),
              runtime::err::WrongArgumentCount);
    EXPECT_TRUE(silent.callersOf(QStringLiteral("AddRef")).isEmpty());

    // A million arguments are refused as well, and the server goes on.
    std::vector<Variant> many(1000000, Variant(int32_t(1)));
    // Encoding and sending a million arguments can be slow, so this proxy's time-out is raised to
    // 60 s.
    thing->setTimeout(60000);
    EXPECT_EQ(errorOf([&] { thing->invoke(QStringLiteral("Value"), PropertyGet, many); }),
              runtime::err::WrongArgumentCount);
    // The server still answers after both refusals and holds no extra reference.
    EXPECT_EQ(thing->get(QStringLiteral("ClientRefs")).toInt32(), 1);
}

TEST_F(AutomationBus, CallsQueuedTogetherAreServedInsideTheWaitOfTheFirst)
{
    // A server connection in this process whose first call waits, pumping
    // events, until the second call has been served.
    std::vector<QString> steps;
    bool secondServed = false;
    // The handler runs on this thread, so the wait inside it must let the connection dispatch
    // Second before First returns.
    BusConnection server([&](DBusMessage* message) {
        if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
            return;
        const QString member = QString::fromUtf8(dbus_message_get_member(message));
        steps.push_back(QStringLiteral("begin ") + member);
        if (member == QLatin1String("First"))
            harness::waitUntil([&] { return secondServed; }, 5000);
        else
            secondServed = true;
        steps.push_back(QStringLiteral("end ") + member);
        server.send(MessagePtr(dbus_message_new_method_return(message)));
    });
    ASSERT_TRUE(server.open());

    auto call = [&](const QString& member) {
        return connection.asyncCall(QDBusMessage::createMethodCall(server.uniqueName(), QStringLiteral("/x"),
                                                                   QStringLiteral("org.automation.Test"), member));
    };
    QDBusPendingCall first = call(QStringLiteral("First"));
    QDBusPendingCall second = call(QStringLiteral("Second"));
    // The pause lets both calls queue before the server reads, so Second can only be served inside
    // First's wait.
    QThread::msleep(100); // both arrive before the server reads
    ASSERT_TRUE(harness::waitUntil([&] { return first.isFinished() && second.isFinished(); }, 10000));
    EXPECT_FALSE(first.isError());
    EXPECT_FALSE(second.isError());
    // The nested order shows that Second was served while First waited.
    EXPECT_EQ(steps, (std::vector<QString>{QStringLiteral("begin First"), QStringLiteral("begin Second"),
                                           QStringLiteral("end Second"), QStringLiteral("end First")}));
}

TEST_F(AutomationBus, EveryCallTimesOutAfterItsOwnTimeOutWhateverElseWaits)
{
    // A server in this process that answers "Quick" at once and other calls
    // only when told to, or all of them after 20 s, so that a lost time-out
    // fails the test instead of hanging it.
    std::vector<MessagePtr> held;
    // Calls other than Quick are kept referenced in held and answered later through answer.
    BusConnection server([&](DBusMessage* message) {
        if (dbus_message_is_method_call(message, "org.automation.Test", "Quick"))
            server.send(MessagePtr(dbus_message_new_method_return(message)));
        else if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL)
            held.emplace_back(dbus_message_ref(message));
    });
    ASSERT_TRUE(server.open());
    auto answer = [&](const char* member) {
        // A null member answers every held call. Answered entries are reset, so no call is
        // answered twice.
        for (MessagePtr& m : held)
            if (m && (!member || dbus_message_has_member(m.get(), member))) {
                server.send(MessagePtr(dbus_message_new_method_return(m.get())));
                m.reset();
            }
    };
    QTimer::singleShot(20000, [&] { answer(nullptr); });

    // The answer's error name (empty for an answer) and the time it took.
    const std::shared_ptr<ClientBus> client = bus.client();
    const QByteArray serverName = server.uniqueName().toUtf8();
    auto call = [&](const char* member, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        MessagePtr reply = client->call(
            MessagePtr(dbus_message_new_method_call(serverName.constData(), "/x", "org.automation.Test", member)),
            timeoutMs);
        const qint64 took = clock.elapsed();
        // A missing reply is reported as its own text, so it cannot be mistaken for an answer.
        const char* error = reply ? dbus_message_get_error_name(reply.get()) : "no reply at all";
        return std::make_pair(std::string(error ? error : ""), took);
    };

    // A short call inside the wait of a long one.
    std::pair<std::string, qint64> inner;
    // Runs once the outer call is waiting and pumping events. The inner call must end on its own
    // 300 ms time-out, and only then is the outer one answered.
    QTimer::singleShot(0, [&] {
        inner = call("Inner", 300);
        answer("Outer");
    });
    EXPECT_EQ(call("Outer", 60000).first, "");
    EXPECT_EQ(inner.first, DBUS_ERROR_NO_REPLY);
    // The bounds allow for scheduling: at least 250 ms for a 300 ms time-out, and far below the 20
    // s fallback.
    EXPECT_GE(inner.second, 250);
    EXPECT_LT(inner.second, 15000);

    // A long call after a short one that was answered in time.
    EXPECT_EQ(call("Quick", 200).first, "");
    // Late is never answered before the fallback, so it must end on its own 1 s time-out, not on
    // one left over from the 200 ms Quick call.
    const auto late = call("Late", 1000);
    EXPECT_EQ(late.first, DBUS_ERROR_NO_REPLY);
    EXPECT_GE(late.second, 950);
    EXPECT_LT(late.second, 15000);
}

TEST_F(AutomationBus, RepeatedCallsKeepTheirOwnMemberKindsAndArguments)
{
    registerServer();
    auto thing = createThing();
    const int32_t value = thing->dispIdOf(QStringLiteral("Value"));
    const int32_t twice = thing->dispIdOf(QStringLiteral("Twice"));
    // Each round makes the same calls with other values: a call must never
    // take the member, kinds or arguments of another that went before.
    auto round = [&](double v) {
        // Marks each failure with the round's value, since all rounds make the same calls.
        SCOPED_TRACE(v);
        std::vector<Variant> none;
        std::vector<Variant> put{Variant(v)};
        thing->invoke(QStringLiteral("Value"), PropertyPut, put);
        EXPECT_EQ(thing->invokeId(value, PropertyGet, none).toDouble(), v);
        // PropertyGet together with Method reads the property, while Method alone on a property is
        // NotSupported.
        EXPECT_EQ(thing->invoke(QStringLiteral("Value"), PropertyGet | Method, none).toDouble(), v);
        EXPECT_EQ(errorOf([&] { thing->invoke(QStringLiteral("Value"), Method, none); }), runtime::err::NotSupported);
        std::vector<Variant> byPosition{Variant(v * 2)};
        thing->callByPosition(autotest::ThingIid, 1, byPosition);
        EXPECT_EQ(thing->callByPosition(autotest::ThingIid, 2, none).toDouble(), v * 2);

        EXPECT_EQ(errorOf([&] { thing->invoke(QStringLiteral("Twice"), Method, none); }),
                  runtime::err::WrongArgumentCount);
        std::vector<Variant> x{Variant(v)};
        EXPECT_EQ(thing->invoke(QStringLiteral("Twice"), Method, x).toDouble(), v * 2);
        EXPECT_EQ(x.at(0).toDouble(), v * 2);
        // The same argument doubles again through the dispatch id: in the first round 1.5 became 3
        // and is now 6.
        EXPECT_EQ(thing->invokeId(twice, Method, x).toDouble(), v * 4);
        EXPECT_EQ(x.at(0).toDouble(), v * 4);
    };
    round(1.5);
    round(2.5);
    // Many other calls in between.
    for (int32_t id = 1; id <= 100; ++id) {
        std::vector<Variant> none;
        EXPECT_EQ(errorOf([&] { thing->invokeId(id, PropertyGet, none); }), runtime::err::NotSupported);
    }
    round(3.5);
}

TEST_F(AutomationBus, AnEventRaisedBeforeTheAnswerIsHandledBeforeTheCallReturns)
{
    registerServer();
    auto thing = createThing();
    std::vector<QString> received;
    thing->onEvent(QStringLiteral("Changed"), [&](const std::vector<Variant>& a) { received.push_back(a.at(0).toString()); });
    for (const QString& text : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
        // call returns only after the handler has run for the Changed event raised before the
        // answer, so received is checked straight after it.
        thing->call(QStringLiteral("Fire"), {Variant(text)});
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received.back(), text);
    }
    EXPECT_EQ(received.size(), 3u);
}
