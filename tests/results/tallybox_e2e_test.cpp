// The results store end to end: Tallybox activated on a private bus through
// its registration, clients in this process and in other processes, and the
// loading program's objects served by the stand-in server.
#include "platform/automation/proxy.h"
#include "platform/automation/wire.h"
#include "platform/runtime/error.h"
#include "results/tallybox_library.h"
#include "tests/harness/bus.h"
#include "tests/results/result_set.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include "tests/harness/errors.h"

using harness::errorOf;

using namespace automation;

namespace {

// Waits up to 20 s for a whole line from the child and returns it without its line end; on timeout
// it returns a text holding the child's standard error, so the failed comparison shows why instead
// of the test hanging.
QString readLine(QProcess& process)
{
    if (!harness::waitUntil([&] { return process.canReadLine(); }, 20000))
        return QStringLiteral("(no line; stderr: %1)").arg(QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readLine()).trimmed();
}

// Each test gets its own private bus and program folder; SetUp registers Tallybox and the
// LOADSTANDIN program, so the bus starts them only when a test first asks for one of their
// objects.
class TallyboxBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.ok());
        connection = bus.connection();
        ASSERT_TRUE(connection.isConnected());
        // This must come before any activation: the environment applies only to programs the bus
        // starts afterwards, and every program here is started on demand.
        useLocale(QStringLiteral("en_US.UTF-8"));
        tallybox = folder.install(QStringLiteral(TALLYBOX));
        ASSERT_TRUE(folder.registerProgram(tallybox, bus));
        ASSERT_TRUE(folder.registerProgram(folder.install(QStringLiteral(LOADSTANDIN)), bus));
    }

    // The locale of the programs that the bus starts from now on.
    void useLocale(const QString& locale)
    {
        // Without this registration the QMap cannot be marshalled as a string-to-string
        // dictionary, and the bus call below could not be built.
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
        call << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("LC_ALL"), locale}});
        ASSERT_EQ(connection.call(call).type(), QDBusMessage::ReplyMessage);
    }

    // Proxies go through the private bus's client connection, so activation and events never touch
    // the session bus.
    std::shared_ptr<Proxy> create(const char* progId) { return Proxy::create(QString::fromLatin1(progId), bus.client()); }

    // Reading ResObj yields an object; the cast gives null if that object is not a Proxy, which is
    // why the first test checks the result with ASSERT_TRUE.
    static std::shared_ptr<Proxy> resultsOf(const std::shared_ptr<Proxy>& resMain)
    {
        return std::dynamic_pointer_cast<Proxy>(resMain->get(QStringLiteral("ResObj")).toObject());
    }

    // Asks the bus daemon which process owns the service, so tests can watch the store's process
    // start and end.
    qint64 pidOf(const QString& service) { return connection.interface()->servicePid(service).value(); }

    // The client prints its ready line only after it has subscribed, so tests read that line
    // before writing any command.
    void startClient(QProcess& client)
    {
        client.start(QStringLiteral(TALLYBOX_CLIENT));
        ASSERT_TRUE(client.waitForStarted(10000));
    }

    // Writes the fixed result set with the stand-ins and returns the file's lines.
    QStringList writeResultSet(const std::shared_ptr<Proxy>& results)
    {
        // The two LoadStandIn objects are filled before their pointers are stored in the results,
        // and CreateXMLStabResults then reads from them and writes result.txt in the test folder.
        auto predicted = create("LoadStandIn.PredEquilibrium");
        auto environment = create("LoadStandIn.Environment");
        resultset::fillPredicted(*predicted);
        resultset::fillEnvironment(*environment);
        resultset::fill(*results);
        results->put(QStringLiteral("PredObjectPointer"), Variant(DispatchPtr(predicted)));
        results->put(QStringLiteral("EnviromentObjectPointer"), Variant(DispatchPtr(environment)));
        std::vector<Variant> args{Variant(folder.file(QStringLiteral("result.txt"))), Variant(true), Variant(true)};
        results->invoke(QStringLiteral("CreateXMLStabResults"), Method, args);
        return resultset::crlfLines(folder.read(QStringLiteral("result.txt")));
    }

    // The lines of an expected file with the header of the time of writing.
    static QStringList expectedWithHeaderOf(const QString& name, const QStringList& actual)
    {
        QStringList expected = resultset::expectedLines(name);
        const QRegularExpression header(QStringLiteral(R"(^<STAB lastupdated="\d\d-\d\d-\d\d \d\d:\d\d">$)"));
        if (actual.size() > 1 && header.match(actual.at(1)).hasMatch())
            expected[1] = actual.at(1);
        return expected;
    }

    // Members are destroyed in reverse order, so the private bus outlives the connection that
    // SetUp takes from it.
    harness::PrivateBus bus;
    harness::ProgramFolder folder;
    QDBusConnection connection{QString()};
    QString tallybox;
};

} // namespace

// Both clients and this process must see the same service and path, i.e. one shared Results
// object; the store process must survive until its last holder, here this process, lets go.
TEST_F(TallyboxBus, ClientProcessesShareTheOneResultsAndTheStoreEndsAfterTheLast)
{
    QProcess first, second;
    startClient(first);
    startClient(second);
    const QString ready = readLine(first);
    ASSERT_TRUE(ready.startsWith(QLatin1String("ready "))) << ready.toStdString();
    EXPECT_EQ(readLine(second), ready);

    auto resMain = create("Tallybox.ResMain");
    auto results = resultsOf(resMain);
    ASSERT_TRUE(results);
    EXPECT_EQ(QStringLiteral("ready %1 %2").arg(results->service(), results->path()), ready);
    const qint64 pid = pidOf(results->service());
    ASSERT_GT(pid, 0);

    // The client takes everything after the name as the text, so the value keeps its inner space.
    first.write("put VesselName Nordic Tally\n");
    EXPECT_EQ(readLine(first), QStringLiteral("ok"));
    second.write("get VesselName\n");
    EXPECT_EQ(readLine(second), QStringLiteral("value Nordic Tally"));
    // Stored as a double here, and the other client prints it back as text, so the conversion
    // shows as 120.5.
    results->put(QStringLiteral("Ballast_Weight"), Variant(120.5));
    first.write("get Ballast_Weight\n");
    EXPECT_EQ(readLine(first), QStringLiteral("value 120.5"));
    EXPECT_EQ(results->get(QStringLiteral("VesselName")), Variant(QStringLiteral("Nordic Tally")));

    // One client quits, one is killed, this one lets go: the store ends.
    first.write("quit\n");
    EXPECT_TRUE(first.waitForFinished(10000));
    second.kill();
    second.waitForFinished(5000);
    // Still alive after a clean quit and a kill, because this process holds results and resMain;
    // only their release below may end it.
    EXPECT_TRUE(harness::processAlive(pid));
    results.reset();
    resMain.reset();
    EXPECT_TRUE(harness::waitUntil([&] { return !harness::processAlive(pid); }, 10000));
}

TEST_F(TallyboxBus, BothEventsReachEverySubscribedClient)
{
    auto resMain = create("Tallybox.ResMain");
    auto results = resultsOf(resMain);
    // Nobody listens yet: nothing happens, no error.
    results->call(QStringLiteral("SendEventNewStressResults"));

    QProcess other;
    startClient(other);
    ASSERT_TRUE(readLine(other).startsWith(QLatin1String("ready ")));
    std::vector<QString> received;
    // Subscribed only after the other client is ready, so both processes are listening when the
    // two events are sent.
    for (const QString& event : {QStringLiteral("NewStressResults"), QStringLiteral("NewStabResults")})
        results->onEvent(event, [&received, event](const std::vector<Variant>& args) {
            EXPECT_TRUE(args.empty());
            received.push_back(event);
        });

    results->call(QStringLiteral("SendEventNewStressResults"));
    results->call(QStringLiteral("SendEventNewStabResults"));
    EXPECT_TRUE(harness::waitUntil([&] { return received.size() == 2; }, 5000));
    // The events must arrive in the order they were sent, in this process and in the client alike.
    EXPECT_EQ(received, (std::vector<QString>{QStringLiteral("NewStressResults"), QStringLiteral("NewStabResults")}));
    EXPECT_EQ(readLine(other), QStringLiteral("event NewStressResults"));
    EXPECT_EQ(readLine(other), QStringLiteral("event NewStabResults"));
    other.write("quit\n");
    EXPECT_TRUE(other.waitForFinished(10000));
}

TEST_F(TallyboxBus, ResultsCannotBeCreatedDirectly)
{
    // errorOf yields the runtime error number thrown inside the lambda.
    EXPECT_EQ(errorOf([&] { create("Tallybox.Results"); }), runtime::err::CantCreateObject);

    // Not through the factory of the running store either.
    auto resMain = create("Tallybox.ResMain");
    // Calls the store's factory interface at the root path directly with the Results class id,
    // bypassing the proxy, so a refusal by the running store itself is checked.
    QDBusMessage call = QDBusMessage::createMethodCall(resMain->service(), QStringLiteral("/"), wire::FactoryInterface,
                                                       QStringLiteral("CreateObject"));
    call << results::ResultsClassId;
    const QDBusMessage reply = connection.call(call);
    EXPECT_EQ(reply.errorName(), wire::ErrorName);
    // raiseError turns the bus error back into a runtime error so its number can be compared.
    EXPECT_EQ(errorOf([&] { wire::raiseError(reply.errorName(), reply.errorMessage()); }), runtime::err::CantCreateObject);
}

TEST_F(TallyboxBus, CallsByNameByIdentifierAndByPositionAgree)
{
    auto resMain = create("Tallybox.ResMain");
    auto results = resultsOf(resMain);

    // The lower-case names vesselname and FM must resolve too; vesselname gives the id used below
    // to read VesselName.
    const std::pair<const char*, uint32_t> ids[] = {
        {"ActStrLimName", 0x680301B8}, {"vesselname", 0x680301B5},    {"ProvCrewStore_VCGMom", 0x680300E5},
        {"SetStrData", 0x600301B9},    {"FM", 0x600301BF},            {"GetGZAreas", 0x600301C9},
    };
    for (const auto& [name, id] : ids)
        EXPECT_EQ(static_cast<uint32_t>(results->dispIdOf(QString::fromLatin1(name))), id) << name;

    std::vector<Variant> put{Variant(QStringLiteral("Beta"))};
    // Position 9 of the Results interface writes VesselName and position 10 reads it back, as the
    // checks below expect.
    results->callByPosition(results::ResultsIid, 9, put); // Let VesselName
    std::vector<Variant> none;
    EXPECT_EQ(results->get(QStringLiteral("VesselName")), Variant(QStringLiteral("Beta")));
    EXPECT_EQ(results->invokeId(0x680301B5, PropertyGet, none), Variant(QStringLiteral("Beta")));
    EXPECT_EQ(results->callByPosition(results::ResultsIid, 10, none), Variant(QStringLiteral("Beta")));

    std::vector<Variant> fm{Variant(2.7), Variant(int16_t(0))};
    // The same call by position, by id and by name must agree: 2.7 with 0 gives 3.0, and with -1
    // gives 2.7.
    EXPECT_EQ(results->callByPosition(results::ResultsIid, 27, fm), Variant(3.0));
    EXPECT_EQ(results->invokeId(0x600301BF, Method, fm), Variant(3.0));
    EXPECT_EQ(results->call(QStringLiteral("fm"), {Variant(2.7), Variant(int16_t(-1))}), Variant(2.7));

    // By-reference arguments and array bounds cross the bus.
    std::vector<Variant> tanks{Variant(int32_t(2)),
                               Variant(Array{code(VarType::BStr), 0,
                                             {Variant(QStringLiteral("DB1")), Variant(QStringLiteral("DB2")),
                                              Variant(QString())}})};
    results->invoke(QStringLiteral("SetExeededLoadLimitTanks"), Method, tanks);
    std::vector<Variant> tank{Variant(int32_t(2)), Variant(QString())};
    // tank is passed so the call can fill tank[1] in place; index 2 must give back DB2.
    results->invoke(QStringLiteral("GetExeededLoadLimitTank"), Method, tank);
    EXPECT_EQ(tank[1], Variant(QStringLiteral("DB2")));

    // Introspection shows every generated member.
    const harness::RunResult r = harness::runProgram(
        QStringLiteral("gdbus"), {QStringLiteral("introspect"), QStringLiteral("--address"), bus.address(),
                                  QStringLiteral("--dest"), results->service(), QStringLiteral("--object-path"),
                                  results->path()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The count of DispId annotations is fixed, so adding or removing a generated member makes
    // this fail.
    EXPECT_EQ(r.out.count("org.automation.DispId"), 437);
    EXPECT_TRUE(r.out.contains("interface org.automation.Tallybox._Results"));
    EXPECT_TRUE(r.out.contains("interface org.automation.Tallybox.__Results"));
    EXPECT_TRUE(r.out.contains("put_EnviromentObjectPointer("));
    // EnviromentObjectPointer must appear only with a put method, never a get.
    EXPECT_FALSE(r.out.contains("get_EnviromentObjectPointer("));
}

TEST_F(TallyboxBus, ClsCompIsCreatedAndReleasedAndTheStoreEnds)
{
    // Unlike Results, clsComp can be created directly, and its process must end once nothing holds
    // it.
    auto comp = create("Tallybox.clsComp");
    const qint64 pid = pidOf(comp->service());
    ASSERT_GT(pid, 0);
    comp->put(QStringLiteral("CompCode"), Variant(QStringLiteral("WB1")));
    comp->put(QStringLiteral("Damage"), Variant(true));
    EXPECT_EQ(comp->get(QStringLiteral("CompCode")), Variant(QStringLiteral("WB1")));
    EXPECT_EQ(comp->get(QStringLiteral("Damage")), Variant(true));

    // A ResMain whose ResObj is never read keeps the store as well.
    auto resMain = create("Tallybox.ResMain");
    // Both classes are served by the one store process, so releasing comp alone must not end it.
    EXPECT_EQ(resMain->service(), comp->service());
    comp.reset();
    EXPECT_TRUE(harness::processAlive(pid));
    resMain.reset();
    EXPECT_TRUE(harness::waitUntil([&] { return !harness::processAlive(pid); }, 10000));
}

TEST_F(TallyboxBus, ResultFileWithTheLoadingProgramsObjects)
{
    auto resMain = create("Tallybox.ResMain");
    auto results = resultsOf(resMain);
    const QStringList lines = writeResultSet(results);
    EXPECT_TRUE(resultset::sameLines(lines, expectedWithHeaderOf(QStringLiteral("results_en.txt"), lines)));

    // An environment that lacks WaveHight: the caller gets the error, the
    // earlier file stays whole and no temporary file is left.
    const QByteArray before = folder.read(QStringLiteral("result.txt"));
    auto partial = create("LoadStandIn.EnvironmentWithoutWaveHight");
    // fillEnvironment leaves out the listed property, so writing the file must fail on it with
    // NotSupported.
    resultset::fillEnvironment(*partial, {QStringLiteral("WaveHight")});
    results->put(QStringLiteral("EnviromentObjectPointer"), Variant(DispatchPtr(partial)));
    std::vector<Variant> args{Variant(folder.file(QStringLiteral("result.txt"))), Variant(true), Variant(true)};
    EXPECT_EQ(errorOf([&] { results->invoke(QStringLiteral("CreateXMLStabResults"), Method, args); }),
              runtime::err::NotSupported);
    EXPECT_EQ(folder.read(QStringLiteral("result.txt")), before);
    // Hidden files are listed too, so a temporary file left behind by the failed write would show
    // up here.
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("result*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("result.txt")});

    // No file name: the default file in the store's folder.
    std::vector<Variant> byDefault{Variant(QString()), Variant(false), Variant(false)};
    results->invoke(QStringLiteral("CreateXMLStabResults"), Method, byDefault);
    EXPECT_EQ(byDefault[0], Variant(folder.file(QStringLiteral("TWXResult.txt"))));
    EXPECT_FALSE(folder.read(QStringLiteral("TWXResult.txt")).isEmpty());
}

TEST_F(TallyboxBus, ResultFileUnderAGermanLocale)
{
    // The locale is changed before the first create, so the store this test activates runs under
    // de_DE and must match the German expected file.
    useLocale(QStringLiteral("de_DE.UTF-8"));
    auto resMain = create("Tallybox.ResMain");
    const QStringList lines = writeResultSet(resultsOf(resMain));
    EXPECT_TRUE(resultset::sameLines(lines, expectedWithHeaderOf(QStringLiteral("results_de.txt"), lines)));
}
