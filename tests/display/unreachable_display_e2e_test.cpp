// Every program with windows, started with a DISPLAY whose X server does not
// answer (a variable left from a closed session) and no window platform
// named: it runs as it does without a display, and says once why, a server
// in its log and a client on standard error.
#include "platform/automation/proxy.h"
#include "tests/harness/bus.h"
#include "tests/harness/modbus_master.h"
#include "tests/harness/ptylink.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

using namespace automation;

namespace {

QString noteFor(const QByteArray& display)
{
    return QStringLiteral("Runs without a display: DISPLAY \"%1\" cannot be reached (windows are offscreen, message "
                          "boxes answered at once)")
        .arg(QString::fromLatin1(display));
}

const QString NoteStart = QStringLiteral("Runs without a display");

// ---- the servers, started by the bus -----------------------------------------

struct Running {
    std::shared_ptr<Proxy> online;
    const harness::PtyLink& line;
    const int& newData;
};

// A polling server ends every cycle with NewData, answered or not: nothing
// answers on the line here.
bool cycles(Running& r)
{
    const int target = r.newData + 3;
    return harness::waitUntil([&] { return r.newData >= target; }, 10000);
}

// A slave server answers a master's question with what the client put.
bool answersTheMaster(Running& r)
{
    r.online->put(QStringLiteral("Ullage"), Variant(117.0), {Variant(int32_t(1001))});
    ModbusMaster master(r.line.pathB(), 1);
    std::optional<std::vector<uint16_t>> got;
    harness::waitUntil([&] { return (got = master.read(100, 1)).has_value(); }, 10000);
    return got == std::vector<uint16_t>{234};
}

struct ServerCase {
    const char* name;
    const char* program;
    const char* progId;
    const char* settingsFile;
    const char* settings;
    const char* row; // of "Sdfile.1": tank 1001 on slave 1 (or request 22, block VA)
    bool (*serves)(Running&);
};

// Reply time-out 200 ms (busreply: a question within 1 s), a cycle every
// 50 ms, no port switch.
const ServerCase serverCases[] = {
    {"regpollServer", REGPOLL_SERVER, "Gaugeway.Connector", "regpoll.ini",
     "9600\n1\n8\n1\nN\n200\n50\n3\nFalse\nFalse\n0\nFalse\nFalse\nFalse\nFalse\n-1\n1\n",
     "\"Tank 1\":1:T1:REGPOLL:3:1:100:0.01:0:UN:0:0:1001:0\r\n", cycles},
    {"dcpollServer", DCPOLL_SERVER, "Gaugeway.Connector", "norcontrol.ini",
     "9600\n1\n8\n1\nN\n200\n50\n3\nFalse\nFalse\n0\nFalse\nFalse\nFalse\nFalse\n-1\n1\n",
     "\"Tank 1\":1:T1:DC2000:22:1:0:1:0:UN:0:0:1001:0\r\n", cycles},
    {"tankscanServer", TANKSCAN_SERVER, "Gaugeway.Connector", "saab.ini",
     "9600\n1\n8\n1\nN\n200\n50\n3\nFalse\nFalse\n0\nFalse\nFalse\nFalse\nFalse\nFalse\n",
     "\"Tank 1\":1:T1:SA:VA:1:0:0.01:0:UN:0:0:1001:0\r\n", cycles},
    {"busreply", BUSREPLY_SERVER, "busreply.Connector", "busreply.ini",
     "9600\n1\n8\n1\nN\n1000\n50\n3\nFalse\nFalse\n0\nFalse\nFalse\nFalse\nFalse\n-1\n1\n",
     "\"Tank 1\":1:T1:BUSREPLY:3:1:100:0.5:0:un:0:0:1001:0\r\n", answersTheMaster},
};

void PrintTo(const ServerCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnreachableDisplayServer : public ::testing::TestWithParam<ServerCase> {};

} // namespace

// The bus starts the server with a display that does not answer: it serves
// as without a display (were it to end at its start for want of a window
// platform, the client's creation of Connector would fail) and says why
// once; a restart does not say it again.
TEST_P(UnreachableDisplayServer, ServesAndSaysOnceInItsLogThatItRunsWithoutADisplay)
{
    const ServerCase& c = GetParam();
    harness::PtyLink line; // outlives the bus, which ends the server first
    harness::PrivateBus bus(harness::PrivateBus::Display::Unreachable);
    ASSERT_TRUE(bus.ok());
    harness::ProgramFolder folder;
    const QString server = folder.install(QString::fromUtf8(c.program));
    folder.write(QStringLiteral("Sdfile.1"), QByteArray("# display test ship\r\n") + c.row);
    folder.write(QString::fromLatin1(c.settingsFile), QByteArray("# display test settings\n") + c.settings);
    ASSERT_TRUE(harness::linkPort(folder.path(), 1, line.pathA()));
    ASSERT_TRUE(folder.registerProgram(server, bus));

    const auto connector = Proxy::create(QString::fromLatin1(c.progId), bus.client());
    int newData = 0;
    Running running{std::dynamic_pointer_cast<Proxy>(connector->get(QStringLiteral("GetOnlineObj")).toObject()), line,
                    newData};
    ASSERT_TRUE(running.online);
    running.online->onEvent(QStringLiteral("NewData"), [&](const std::vector<Variant>&) { ++newData; });
    running.online->call(QStringLiteral("StartOnline"));
    EXPECT_TRUE(c.serves(running));
    running.online->call(QStringLiteral("StopOnline"));
    running.online->call(QStringLiteral("StartOnline"));
    EXPECT_TRUE(c.serves(running));

    const QString log = QString::fromUtf8(folder.read(QStringLiteral("Logs/%1.log").arg(QString::fromLatin1(c.name))));
    EXPECT_EQ(log.count(QStringLiteral("*****Initializing....*****")), 2) << log.toStdString();
    EXPECT_EQ(log.count(NoteStart), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(noteFor(harness::unreachableDisplay()) + QStringLiteral("\r\n"))) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, UnreachableDisplayServer, ::testing::ValuesIn(serverCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the clients, run directly ------------------------------------------------

namespace {

// Each fails its start as it would on a desktop, in a box that nobody can
// see without a display: it is answered at once and said on standard error,
// and the program ends as after the click. XKindler finds no server
// registered; draftfeed reads a send interval of 0.
struct ClientCase {
    const char* name;
    const char* program;
    harness::PrivateBus::Display display;
    const char* box;
    bool noted;
};

const ClientCase clientCases[] = {
    {"draftfeed", DRAFTFEED, harness::PrivateBus::Display::Unreachable,
     "Message box \"draftfeed\", answered OK (no display): Run-time error '380':\n\n"
     "Send interval 0 ms is outside 1 ms to 24 hours\n",
     true},
    {"XKindler", XKINDLER, harness::PrivateBus::Display::Unreachable,
     "Message box \"XKindler\", answered OK (no display): Run-time error '429':\n", true},
    // Without a display at all the offscreen platform is no news.
    {"XKindlerWithoutADisplay", XKINDLER, harness::PrivateBus::Display::None,
     "Message box \"XKindler\", answered OK (no display): Run-time error '429':\n", false},
};

void PrintTo(const ClientCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnreachableDisplayClient : public ::testing::TestWithParam<ClientCase> {};

} // namespace

TEST_P(UnreachableDisplayClient, RunsAnswersItsBoxAtOnceAndSaysWhyOnStandardErrorOnce)
{
    const ClientCase& c = GetParam();
    harness::PrivateBus bus(c.display);
    ASSERT_TRUE(bus.ok());
    harness::ProgramFolder folder;
    const QString program = folder.install(QString::fromUtf8(c.program));
    folder.write(QStringLiteral("settings.ini"), "Baud rate\n9600\nCOM port\n1\nData bits\n8\nStop bits\n1\nParity\nN\n"
                                                 "Send interval (ms)\n0\nFactors\n\n100,100,100,100,100,100\n");
    const harness::RunResult r = harness::runProgram(program, {}, 20000, c.display);
    const QString err = QString::fromLocal8Bit(r.err);
    EXPECT_EQ(r.exitCode, 1) << r.err.constData();
    EXPECT_TRUE(err.contains(QString::fromLatin1(c.box))) << r.err.constData();
    EXPECT_EQ(err.count(NoteStart), c.noted ? 1 : 0) << r.err.constData();
    if (c.noted) {
        EXPECT_TRUE(err.contains(noteFor(harness::unreachableDisplay()) + QLatin1Char('\n'))) << r.err.constData();
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, UnreachableDisplayClient, ::testing::ValuesIn(clientCases),
                         [](const auto& info) { return std::string(info.param.name); });
