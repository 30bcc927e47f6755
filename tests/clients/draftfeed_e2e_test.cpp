// The draught forwarder end to end: its window in this process, reading the
// real regpollServer (fed by a libmodbus slave) and sending to the far end
// of a pseudo-terminal pair.
#include "clients/draftfeed/window.h"
#include "platform/runtime/appinfo.h"
#include "platform/runtime/numbers.h"
#include "tests/clients/client_fixture.h"
#include "tests/clients/dps_line.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace draftfeed;
using clients_test::RegpollWithSlave;

namespace {

class Draftfeed : public RegpollWithSlave {
protected:
    void SetUp() override
    {
        RegpollWithSlave::SetUp();
        runtime::setUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        runtime::setProgramFolderOverride(feedFolder.path());
        ASSERT_TRUE(harness::linkPort(feedFolder.path(), 1, dps.slavePath()));
        // Aft and fore factors differ, so a swapped order shows.
        QFile f(feedFolder.filePath(QStringLiteral("settings.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Baud rate\n9600\nCOM port\n1\nData bits\n8\nStop bits\n1\nParity\nN\nSend interval (ms)\n100\n"
                "Factors: aft, fore, stb, port, trim, list\n\n100,10,100,100,100,-100\n");
    }

    void TearDown() override
    {
        window.reset();
        runtime::setProgramFolderOverride({});
        runtime::resetUserLocale();
    }

    void load()
    {
        window = std::make_unique<OnlineWindow>(
            [this] { return automation::Proxy::create(ConnectorProgId, bus.client(QStringLiteral("draftfeed"))); });
        window->Form_Load();
    }

    // The loading program starts the data flow; the forwarder never does.
    void startServer()
    {
        loader = connectClient(QStringLiteral("loader"));
        loader.online->call(QStringLiteral("StartOnline"));
        ASSERT_TRUE(harness::waitUntil(
            [&] { return loader.online->get(QStringLiteral("List")).toDouble() == -0.05; }, 10000));
    }

    // The loading program has started the server; the forwarder sends.
    void forwarding()
    {
        startServer();
        load();
        window->cmdStart->click();
        ASSERT_TRUE(line.waitMessages(6));
    }

    bool running() const { return window->tmrSend.enabled(); }

    static QList<QByteArray> codes(const QList<QByteArray>& messages)
    {
        QList<QByteArray> list;
        for (const QByteArray& m : messages)
            list << m.mid(2, 2);
        return list;
    }

    // Every message whole, and the codes in send order from the first on.
    static void expectWholeTicks(const QList<QByteArray>& messages)
    {
        for (int i = 0; i < messages.size(); ++i) {
            ASSERT_EQ(messages[i].size(), 14) << i;
            EXPECT_EQ(messages[i], AppendChecksum(messages[i].left(11))) << i;
            EXPECT_EQ(messages[i].mid(2, 2), QByteArray(SendOrder[std::size_t(i % 6)].code.data(), 2)) << i;
        }
    }

    QTemporaryDir feedFolder;
    harness::PtyPair dps;
    dpsline::Reader line{dps};
    Client loader;
    std::unique_ptr<OnlineWindow> window;
};

} // namespace

TEST_F(Draftfeed, ForwardsTheServersDraughtsSixMessagesATickForeFirst)
{
    startServer();
    load();
    window->cmdStart->click();
    ASSERT_TRUE(line.waitMessages(12));
    const QList<QByteArray> expected{"#0DF0000850", "#0DA0009120", "#0DS0008800",
                                     "#0DP0008840", "#0TR0000620", "#0HE0000050"};
    const QList<QByteArray> messages = line.messages();
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(messages[i], AppendChecksum(expected[i % 6])) << i;
    EXPECT_EQ(window->txtDF->text(), QStringLiteral("8.50"));
    EXPECT_EQ(window->txtDA->text(), QStringLiteral("9.12"));
    EXPECT_EQ(window->txtDS->text(), QStringLiteral("8.80"));
    EXPECT_EQ(window->txtDP->text(), QStringLiteral("8.84"));
    EXPECT_EQ(window->txtTrim->text(), QStringLiteral("0.62"));
    EXPECT_EQ(window->txtHeel->text(), QStringLiteral("0.05"));

    // A new draught on the gauge reaches the DPS.
    slave.set(10, 900);
    EXPECT_TRUE(harness::waitUntil([&] { return line.messages().contains(AppendChecksum("#0DF0000900")); }, 10000));
    expectWholeTicks(line.messages());
}

TEST_F(Draftfeed, ZerosBeforeTheFirstStartAndAReadingNeverReceivedCostsOnlyItsMessage)
{
    QByteArray rows = clients_test::ShipRows;
    writeSdfile(rows.replace("\"Draught stb\":1:DS:REGPOLL:3:1:12:0.01:0:DS:0:0:303:0\r\n", ""));
    load(); // starts the server's process; nobody has started its data flow
    window->cmdStart->click();
    ASSERT_TRUE(line.waitMessages(6));
    for (const QByteArray& m : line.messages().mid(0, 6))
        EXPECT_EQ(m.mid(4, 6), "000000") << m.constData();

    // Started, the server holds its no-value marker for the starboard draught.
    startServer();
    const int mark = line.messages().size();
    ASSERT_TRUE(harness::waitUntil(
        [&] { return codes(line.messages().mid(mark)).count("DP") >= 3; }, 10000));
    QList<QByteArray> after = line.messages().mid(mark);
    while (!after.isEmpty() && after.front().mid(2, 2) != "DF")
        after.removeFirst();
    EXPECT_EQ(codes(after.mid(0, 10)),
              (QList<QByteArray>{"DF", "DA", "DP", "TR", "HE", "DF", "DA", "DP", "TR", "HE"}));
    EXPECT_TRUE(after.contains(AppendChecksum("#0DA0009120")));
    EXPECT_TRUE(window->statusLine->text().startsWith(QStringLiteral("DS not sent")));
    EXPECT_TRUE(running());
}

TEST_F(Draftfeed, ALineWhoseDeviceHasGoneCostsOnlyTheTicksUntilItIsBack)
{
    ASSERT_NO_FATAL_FAILURE(forwarding());

    // The link stays, its device is gone (an adapter pulled out): the port
    // is named with its path as one that cannot be opened.
    ASSERT_TRUE(harness::linkPort(feedFolder.path(), 1, feedFolder.filePath(QStringLiteral("unplugged"))));
    ASSERT_TRUE(harness::waitUntil([&] { return window->statusLine->text().contains(QStringLiteral("COM1")); }, 5000));
    EXPECT_TRUE(window->statusLine->text().contains(
        QStringLiteral("error 8002, The port %1 cannot be opened: No such file or directory")
            .arg(feedFolder.filePath(QStringLiteral("ports/COM1")))))
        << window->statusLine->text().toStdString();
    line.settle(300);
    const int mark = line.messages().size();
    line.settle(400);
    EXPECT_EQ(line.messages().size(), mark);
    EXPECT_TRUE(running());

    ASSERT_TRUE(harness::linkPort(feedFolder.path(), 1, dps.slavePath()));
    ASSERT_TRUE(line.waitMessages(mark + 12));
    EXPECT_TRUE(harness::waitUntil([&] { return window->statusLine->text().isEmpty(); }, 5000));
    expectWholeTicks(line.messages());
}

TEST_F(Draftfeed, AKilledServerStopsTheForwarderUntilStartConnectsAgain)
{
    ASSERT_NO_FATAL_FAILURE(forwarding());
    const qint64 pid = serverPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(harness::waitUntil([&] { return !running(); }, 10000));
    EXPECT_TRUE(window->statusLine->text().startsWith(QStringLiteral("The online server has gone")));
    EXPECT_TRUE(window->cmdStart->isEnabled());

    // Nothing more is sent, and nothing starts the server again by itself.
    const int mark = line.messages().size();
    line.settle(600);
    EXPECT_EQ(line.messages().size(), mark);
    EXPECT_FALSE(serverRegisteredOnBus());

    // Start creates the Connector again: a new server process, not started by anyone.
    window->cmdStart->click();
    EXPECT_TRUE(running());
    EXPECT_TRUE(serverRegisteredOnBus());
    EXPECT_NE(serverPid(), pid);
    ASSERT_TRUE(line.waitMessages(mark + 6));
    for (const QByteArray& m : line.messages().mid(mark))
        EXPECT_EQ(m.mid(4, 6), "000000") << m.constData();
}

TEST_F(Draftfeed, ASlowServerCausesNoNestedTicks)
{
    ASSERT_NO_FATAL_FAILURE(forwarding());
    const qint64 pid = serverPid();
    ASSERT_GT(pid, 0);

    // The server stops answering for two seconds (twenty intervals); the
    // tick waiting for it serves the timer meanwhile.
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
    const int mark = line.messages().size();
    bool resumed = false;
    QTimer::singleShot(2000, [&] {
        ::kill(static_cast<pid_t>(pid), SIGCONT);
        resumed = true;
    });
    ASSERT_TRUE(harness::waitUntil([&] { return resumed; }, 20000));
    line.settle(500);

    // Nested ticks would each send their six after the server answers again:
    // about twenty ticks at once. Skipped, there are the tick that waited
    // and the few of the half second after.
    const QList<QByteArray> messages = line.messages();
    EXPECT_LE(messages.size() - mark, 6 * 8);
    EXPECT_GE(messages.size() - mark, 6);
    expectWholeTicks(messages);
}

// The program itself, with no display and no window platform chosen: the
// box that reports a bad "settings.ini" at start is answered at once, its
// text goes to standard error, and the program ends as after the click.
TEST(DraftfeedProgram, ABadSendIntervalAtStartIsSaidOnStandardErrorAndEndsTheProgram)
{
    harness::PrivateBus bus(harness::PrivateBus::Display::None);
    ASSERT_TRUE(bus.ok());
    harness::ProgramFolder folder;
    const QString program = folder.install(QStringLiteral(DRAFTFEED));
    folder.write(QStringLiteral("settings.ini"), "Baud rate\n9600\nCOM port\n1\nData bits\n8\nStop bits\n1\nParity\nN\n"
                                                 "Send interval (ms)\n0\nFactors\n\n100,100,100,100,100,100\n");
    const harness::RunResult r = harness::runProgram(program, {}, 20000, harness::PrivateBus::Display::None);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Message box \"draftfeed\", answered OK (no display): Run-time error '380':\n\n"
                               "Send interval 0 ms is outside 1 ms to 24 hours\n"))
        << r.err.constData();
}
