// What each of the four servers makes of settings that cannot work, and of
// a message box that nobody can see: the real servers started in this
// process (whose window platform is the offscreen one), a pty as their line.
#include "server_fixture.h"

#include "platform/runtime/msgbox.h"
#include "servers/busreply/busreply.h"
#include "servers/dcpoll/dcpoll.h"
#include "servers/regpoll/regpoll.h"
#include "servers/tankscan/tankscan.h"
#include "tests/harness/pty.h"

using namespace server_test;

namespace {

// One row of the server's own system, so that its start-up runs whole.
template <class Server>
const char* sdRow();
template <>
const char* sdRow<regpoll::RegpollServer>() { return "\"Tank 1\":0:T1:REGPOLL:3:1:100:1:0:UN:0:0:1001:0\r\n"; }
template <>
const char* sdRow<dcpoll::DcpollServer>() { return "\"Cargo 1P\":1:C1P:DC2000:22:1:0:1:0:UN:0:0:1001:0\r\n"; }
template <>
const char* sdRow<tankscan::TankscanServer>() { return "\"Cargo 1\":1:C1:SA:VA:1:0:0.001:0:UN:0:0:1001:0\r\n"; }
template <>
const char* sdRow<busreply::BusreplyServer>() { return "\"Tank 1\":1:T1:BUSREPLY:3:1:100:0.5:0:un:0:0:1001:0\r\n"; }

// A server of each kind on COM1, started through its real start-up.
template <class Server>
class RealServer : public ServerTest<Server> {
protected:
    void SetUp() override
    {
        ServerTest<Server>::SetUp();
        ASSERT_TRUE(harness::linkPort(this->folder.path(), 1, pty.slavePath()));
        this->writeFile(QStringLiteral("Sdfile.1"), sdRow<Server>());
        if constexpr (std::is_same_v<Server, busreply::BusreplyServer>)
            this->server->createObject = [](const QString& progId) -> automation::DispatchPtr {
                runtime::raise(runtime::err::CantCreateObject, progId);
            };
    }

    void TearDown() override
    {
        if (this->server->formLoaded() && this->server->msCom1().portOpen())
            this->server->msCom1().setPortOpen(false);
        ServerTest<Server>::TearDown();
    }

    // The settings file: 9600 8N1 on COM1, debug level 1, everything else
    // off; `values` of its 17 values (the file ends there), the time-out
    // as given.
    void writeSettings(const char* timeout, int values = 17)
    {
        const QStringList all{QStringLiteral("9600"),  QStringLiteral("1"),     QStringLiteral("8"),
                              QStringLiteral("1"),     QStringLiteral("N"),     QString::fromLatin1(timeout),
                              QStringLiteral("0"),     QStringLiteral("1"),     QStringLiteral("False"),
                              QStringLiteral("False"), QStringLiteral("0"),     QStringLiteral("False"),
                              QStringLiteral("False"), QStringLiteral("False"), QStringLiteral("False"),
                              QStringLiteral("-1"),    QStringLiteral("1")};
        this->writeFile(this->server->profile.settingsFile,
                        ("# bad settings\r\n" + all.mid(0, values).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
    }

    harness::PtyPair pty;
};

using Servers = ::testing::Types<regpoll::RegpollServer, dcpoll::DcpollServer, tankscan::TankscanServer,
                                 busreply::BusreplyServer>;
TYPED_TEST_SUITE(RealServer, Servers);

// A reply time-out below 1 ms, or none in the file, cannot be met: one line
// at level 1 names it and the server waits 1000 ms. A file that ends before
// the time-out does not keep an earlier start's value either.
TYPED_TEST(RealServer, ATimeOutBelowOneOrMissingIsABadSettingAndASecondIsUsed)
{
    const QString file = this->server->profile.settingsFile;
    const struct {
        const char* timeout;
        int values;
        int used;
        QString said; // empty: nothing
    } cases[] = {
        {"0", 17, 1000, QStringLiteral("TimeoutInterval 0 msec is below 1 msec: 1000 msec is used")},
        {"-5", 17, 1000, QStringLiteral("TimeoutInterval -5 msec is below 1 msec: 1000 msec is used")},
        {"1", 17, 1, QString()},
        {"250", 17, 250, QString()},
        {"250", 5, 1000, QStringLiteral("TimeoutInterval is missing from %1: 1000 msec is used").arg(file)},
        {"250", 6, 250, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.timeout << ", " << c.values << " values");
        this->writeSettings(c.timeout, c.values);
        this->state().OnlineStarted = false;
        const qsizetype mark = this->logMark();
        this->server->CommunicationInitialize();
        const QStringList lines = this->logSince(mark);
        EXPECT_EQ(lines.filter(QStringLiteral("TimeoutInterval ")), c.said.isEmpty() ? QStringList{} : QStringList{c.said});
        EXPECT_EQ(lines.filter(QStringLiteral("Timeout interval ")),
                  QStringList{QStringLiteral("Timeout interval %1 msec").arg(c.used)});
        EXPECT_EQ(this->server->form().tmrTimeout.interval(), c.used);
        EXPECT_TRUE(this->server->msCom1().portOpen()) << lines.join(QLatin1Char('\n')).toStdString();
    }
}

// The boxes that the servers show. Nobody sees them here: each is answered
// with its default button at once, its text goes to the server's log
// whatever the debug level, and the server goes on as after the click.
class ServerBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime::setProgramFolderOverride(folder.path());
        runtime::setProcessEndOverride([this](int code) { exitCodes.push_back(code); });
    }
    void TearDown() override
    {
        runtime::setProcessEndOverride({});
        runtime::setProgramFolderOverride({});
    }

    static QString logOf(servers::OnlineServer& server)
    {
        QFile f(server.core.logFilePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir folder;
    std::vector<int> exitCodes;
};

TEST_F(ServerBoxes, EachBoxIsAnsweredAtOnceAndItsTextLogged)
{
    const QString said = QStringLiteral(" : Message box \"%1\", answered OK (no display): ").arg(runtime::appInfo().title);
    // The step box before every pause of the servers that pause on their
    // pause timer; the pause follows. Said once for pauses in a row, so
    // step mode does not flood the log.
    auto stepBox = [](servers::OnlineServer& server) {
        server.settings.StepMode = true;
        for (int pause = 0; pause < 3; ++pause)
            server.SleepWait(20);
        return QStringLiteral("paused");
    };
    const struct {
        const char* what;
        std::function<std::unique_ptr<servers::OnlineServer>()> make;
        std::function<QString(servers::OnlineServer&)> show; // what followed the click
        const char* text;
        const char* followed;
    } cases[] = {
        {"busreply's differing slave addresses",
         [] { return std::make_unique<busreply::BusreplyServer>(); },
         [this](servers::OnlineServer& server) {
             core::CoreState& s = server.core.state;
             s.SDRows.assign(3, core::SDRow{});
             for (int i = 1; i <= 2; ++i) {
                 s.SDRows[std::size_t(i)].Name = QStringLiteral("Tank %1").arg(i);
                 s.SDRows[std::size_t(i)].Link1 = QStringLiteral("3");
                 s.SDRows[std::size_t(i)].Link2 = QString::number(i); // slaves 1 and 2
                 s.SDRows[std::size_t(i)].Link3 = QStringLiteral("100");
             }
             s.SDRowCount = 2;
             try {
                 server.QueryCreate();
             } catch (const runtime::ProcessEnded&) {
             }
             return exitCodes == std::vector<int>{1} ? QStringLiteral("ended") : QStringLiteral("went on");
         },
         "Differing MODBUS Slave Addresses found, see logfile. Terminating!", "ended"},
        {"dcpollServer's step box", [] { return std::make_unique<dcpoll::DcpollServer>(); }, stepBox, "movenext",
         "paused"},
        {"tankscanServer's step box", [] { return std::make_unique<tankscan::TankscanServer>(); }, stepBox,
         "movenext", "paused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exitCodes.clear();
        std::unique_ptr<servers::OnlineServer> server = c.make();
        server->core.state.DebugLevel = 0;
        server->core.OpenLogFile();
        EXPECT_EQ(c.show(*server), QString::fromLatin1(c.followed));
        const QString log = logOf(*server);
        EXPECT_EQ(log.count(said + QString::fromLatin1(c.text) + QStringLiteral("\r\n")), 1) << log.toStdString();
    }
}

} // namespace
