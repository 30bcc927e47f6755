// The draught forwarder's window in this process: a stand-in objOnline, a
// pseudo-terminal as the line to the DPS, clicks on its buttons.
#include "clients/draftfeed/window.h"
#include "platform/runtime/appinfo.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/wait.h"
#include "tests/clients/dps_line.h"
#include "tests/harness/bus.h"
#include "tests/harness/pty.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

using namespace draftfeed;
using automation::Variant;

namespace {

// objOnline as the forwarder sees it: six ship values by name.
class StandInOnline : public automation::Dispatch {
public:
    // Each call counts as one read in gets; depth rises while a call is under way, so maxDepth
    // above 1 means a tick ran inside another tick's read. values.at throws for any name it does
    // not hold.
    Variant invoke(const QString& name, uint16_t, std::vector<Variant>&) override
    {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        ++gets;
        if (stallMs > 0 && name == QLatin1String("DraftAft")) {
            const int ms = stallMs;
            // stallMs is cleared before the wait, so only the first DraftAft read stalls, and a
            // read entered during the wait does not stall again.
            stallMs = 0;
            runtime::wait(ms); // a slow server: the caller waits and serves its events
        }
        // depth comes down before any throw, so a set failure leaves the count balanced for the
        // next tick.
        --depth;
        if (failure)
            throw *failure;
        return Variant(values.at(name));
    }

    // With the default factors (aft 100, fore 10, list -100), these values give the messages
    // expected in the first test, e.g. DraftAft 9.12 gives 912.
    std::map<QString, double> values{{QStringLiteral("DraftAft"), 9.12}, {QStringLiteral("DraftFore"), 8.5},
                                     {QStringLiteral("DraftStb"), 8.8},  {QStringLiteral("DraftPort"), 8.84},
                                     {QStringLiteral("Trim"), 0.62},     {QStringLiteral("List"), -0.05}};
    std::optional<runtime::Error> failure;
    int stallMs = 0;
    int gets = 0;
    int depth = 0;
    int maxDepth = 0;
};

class StandInConnector : public automation::Dispatch {
public:
    explicit StandInConnector(std::shared_ptr<StandInOnline> online) : online_(std::move(online)) {}
    // Only GetOnlineObj, matched without regard to case, is served; any other name raises
    // NotSupported. Each time it hands out the one shared StandInOnline, so changes the test makes
    // to its values or failure reach the window at once.
    Variant invoke(const QString& name, uint16_t, std::vector<Variant>&) override
    {
        if (name.compare(QLatin1String("GetOnlineObj"), Qt::CaseInsensitive) != 0)
            runtime::raise(runtime::err::NotSupported);
        return Variant(automation::DispatchPtr(online_));
    }

private:
    std::shared_ptr<StandInOnline> online_;
};

// Chained arg calls fill the lowest placeholder each time: port goes to %1, interval to %2, and
// the last call fills %3 with factors and %4 with baud. The empty line after the factors heading
// is part of the expected layout.
QByteArray settingsText(int interval, const char* factors, const char* port = "1", const char* baud = "9600")
{
    return QStringLiteral("Baud rate\n%4\nCOM port\n%1\nData bits\n8\nStop bits\n1\nParity\nN\n"
                          "Send interval (ms)\n%2\nFactors: aft, fore, stb, port, trim, list\n\n%3\n")
        .arg(QLatin1String(port))
        .arg(interval)
        .arg(QLatin1String(factors), QLatin1String(baud))
        .toUtf8();
}

class DraftfeedWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime::setUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        // The window finds settings.ini and port COM1 under this folder; COM1 is linked to the
        // pseudo-terminal's slave end, so the reader sees every byte sent.
        runtime::setProgramFolderOverride(folder.path());
        ASSERT_TRUE(harness::linkPort(folder.path(), 1, pty.slavePath()));
        // 40 ms interval; the aft and fore factors differ (100 and 10), so a swapped order shows,
        // and -100 turns the list's sign.
        writeSettings(settingsText(40, "100,10,100,100,100,-100"));
    }

    void TearDown() override
    {
        // The window goes first, while the folder override and locale it was built with are still
        // in place.
        window.reset();
        runtime::setProgramFolderOverride({});
        runtime::resetUserLocale();
    }

    void writeSettings(const QByteArray& text)
    {
        QFile f(folder.filePath(QStringLiteral("settings.ini")));
        // Truncate lets a shorter settings text replace a longer one completely.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    void load()
    {
        // Counts every call of the factory; with serverThere false it raises CantCreateObject,
        // standing for an absent server. Form_Load calls it once, as the no-server test checks.
        window = std::make_unique<OnlineWindow>([this]() -> automation::DispatchPtr {
            ++creations;
            if (!serverThere)
                runtime::raise(runtime::err::CantCreateObject, QStringLiteral("gaugeway.connector"));
            return std::make_shared<StandInConnector>(online);
        });
        window->Form_Load();
    }

    // Running means both that the timer is enabled and that Start is disabled.
    bool running() const { return window->tmrSend.enabled() && !window->cmdStart->isEnabled(); }

    QTemporaryDir folder;
    harness::PtyPair pty;
    dpsline::Reader line{pty};
    std::shared_ptr<StandInOnline> online = std::make_shared<StandInOnline>();
    bool serverThere = true;
    int creations = 0;
    std::unique_ptr<OnlineWindow> window;
};

} // namespace

TEST_F(DraftfeedWindow, EachTickSendsSixMessagesForeFirstAndShowsTheReadings)
{
    load();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Brantex Trimwright to DPS server"));
    EXPECT_FALSE(window->cmdStop->isEnabled());
    EXPECT_FALSE(window->tmrSend.enabled());
    EXPECT_EQ(online->gets, 0); // nothing is read before Start

    window->cmdStart->click();
    EXPECT_EQ(window->cmdStart->text(), QStringLiteral("Running..."));
    EXPECT_TRUE(window->cmdStop->isEnabled());
    EXPECT_EQ(window->tmrSend.interval(), 40);
    ASSERT_TRUE(line.waitMessages(12));

    const QList<QByteArray> expected{"#0DF0000850", "#0DA0009120", "#0DS0008800", "#0DP0008840", "#0TR0000620",
                                     "#0HE0000050"};
    // Message 0 is DF: 8.5 times 10 is 85, so the field is 000085 and the message reads #0DF,
    // 000085, then the closing 0.
    const QList<QByteArray> messages = line.messages();
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(messages[i].left(11), expected[i % 6]);
        EXPECT_EQ(messages[i], draftfeed::AppendChecksum(expected[i % 6]));
    }
    EXPECT_EQ(window->txtDF->text(), QStringLiteral("8.50"));
    EXPECT_EQ(window->txtDA->text(), QStringLiteral("9.12"));
    EXPECT_EQ(window->txtTrim->text(), QStringLiteral("0.62"));
    EXPECT_EQ(window->txtHeel->text(), QStringLiteral("0.05")); // the list's factor turns its sign
    EXPECT_TRUE(window->statusLine->text().isEmpty());
    // The port is closed between messages and between ticks.
    EXPECT_FALSE(window->msCom1.portOpen());

    window->cmdStop->click();
    EXPECT_EQ(window->cmdStart->text(), QStringLiteral("Start!"));
    EXPECT_TRUE(window->cmdStart->isEnabled());
    // The first settle lets any tick under way finish; the next 300 ms must then add nothing.
    line.settle(200);
    const int sent = line.messages().size();
    line.settle(300);
    EXPECT_EQ(line.messages().size(), sent);
}

TEST_F(DraftfeedWindow, AZeroFactorSendsZerosAndShowsZero)
{
    // A trim factor of 0 makes 0.62 into 0, so the fifth message in send order, TR, carries
    // 000000.
    writeSettings(settingsText(40, "100,10,100,100,0,-100"));
    online->values[QStringLiteral("List")] = 0.0;
    load();
    window->cmdStart->click();
    ASSERT_TRUE(line.waitMessages(6));
    EXPECT_EQ(line.messages()[4].left(11), "#0TR0000000");
    EXPECT_EQ(window->txtTrim->text(), QStringLiteral("0.00"));
    EXPECT_EQ(window->txtHeel->text(), QStringLiteral("0.00"));
}

TEST_F(DraftfeedWindow, ATickThatFallsDueWhileATickWaitsIsSkipped)
{
    load();
    // 600 ms over a 40 ms interval is fifteen intervals.
    online->stallMs = 600; // fifteen intervals inside one read
    window->cmdStart->click();
    ASSERT_TRUE(line.waitMessages(18));
    // The ticks that fell due in the wait did not run inside it, nor all
    // after it.
    EXPECT_EQ(online->maxDepth, 1);
    // gets is a multiple of 6, so only whole ticks read; at most 36 means at most six ticks read,
    // although fifteen fell due during the wait.
    EXPECT_EQ(online->gets % 6, 0);
    EXPECT_LE(online->gets, 6 * 6);
    // Whole ticks only, each in its order.
    const QList<QByteArray> messages = line.messages();
    for (int i = 0; i < messages.size(); ++i)
        EXPECT_EQ(messages[i].mid(2, 2), QByteArray(SendOrder[std::size_t(i % 6)].code.data(), 2)) << i;
}

TEST_F(DraftfeedWindow, AReadingThatCannotBeScaledSkipsOnlyItsMessage)
{
    // The marker overflows a 16-bit field at factor 100, so each tick sends five messages with DS
    // left out.
    online->values[QStringLiteral("DraftStb")] = 1.23456789098765E+18;
    load();
    window->cmdStart->click();
    ASSERT_TRUE(line.waitMessages(10));
    QList<QByteArray> codes;
    for (const QByteArray& m : line.messages().mid(0, 10))
        codes << m.mid(2, 2);
    EXPECT_EQ(codes, (QList<QByteArray>{"DF", "DA", "DP", "TR", "HE", "DF", "DA", "DP", "TR", "HE"}));
    EXPECT_TRUE(window->statusLine->text().startsWith(QStringLiteral("DS not sent")));
    EXPECT_TRUE(window->statusLine->text().contains(QStringLiteral("Overflow")));

    online->values[QStringLiteral("DraftStb")] = 8.8;
    // The next tick that scales DS again clears the status line.
    EXPECT_TRUE(harness::waitUntil([&] { return window->statusLine->text().isEmpty(); }, 5000));
}

// A send interval of 0 would show "Running..." and send nothing: it is a
// bad "settings.ini" like any other.
TEST_F(DraftfeedWindow, ABadSettingsFileAtStartIsShownAndTheOldSettingsStay)
{
    // The load reads interval 40 and fore factor 10; each refused file below must leave both in
    // place.
    load();
    const struct {
        QByteArray settings;
        const char* shown;
    } cases[] = {
        {settingsText(25, "1,2,3"), "Input past end of file"},
        {settingsText(0, "100,10,100,100,100,-100"), "(error 380, Send interval 0 ms is outside 1 ms to 24 hours); still stopped"},
    };
    // The first text has three factors where six are read, so the read runs past the end of the
    // file; the second has interval 0, refused with error 380.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        writeSettings(c.settings);
        window->cmdStart->click();
        EXPECT_FALSE(running());
        EXPECT_EQ(window->cmdStart->text(), QStringLiteral("Start!"));
        EXPECT_TRUE(window->statusLine->text().contains(QString::fromLatin1(c.shown))) << window->statusLine->text().toStdString();
        EXPECT_EQ(window->settings().interval, 40);
        EXPECT_EQ(window->tmrSend.interval(), 40);
        EXPECT_EQ(window->settings().factors[DraftFore], 10);
    }
    line.settle(200);
    EXPECT_TRUE(line.messages().isEmpty());

    // Edited while stopped: the next Start takes the new factors and interval.
    writeSettings(settingsText(30, "100,100,100,100,100,100"));
    window->cmdStart->click();
    EXPECT_TRUE(running());
    EXPECT_TRUE(window->statusLine->text().isEmpty());
    EXPECT_EQ(window->tmrSend.interval(), 30);
    ASSERT_TRUE(line.waitMessages(6));
    // All factors are now 100: 8.5 gives 000850 and -0.05 gives -5, written 0000-5.
    EXPECT_EQ(line.messages()[0].left(11), "#0DF0008500");
    EXPECT_EQ(line.messages()[5].left(11), "#0HE0000-50");
}

TEST_F(DraftfeedWindow, AMissingSettingsFileEndsTheLoad)
{
    QFile::remove(folder.filePath(QStringLiteral("settings.ini")));
    window = std::make_unique<OnlineWindow>([]() -> automation::DispatchPtr { return nullptr; });
    // Form_Load has to raise FileNotFound; FAIL is reached only if it returns normally.
    try {
        window->Form_Load();
        FAIL() << "loaded without settings";
    } catch (const runtime::Error& e) {
        EXPECT_EQ(e.number(), runtime::err::FileNotFound);
    }
}

TEST_F(DraftfeedWindow, WithoutAServerNothingIsSentAndOnlyStartTriesAgain)
{
    serverThere = false;
    load();
    // The load made one attempt, and it failed.
    EXPECT_EQ(creations, 1);
    EXPECT_FALSE(window->hasOnlineServer());
    EXPECT_TRUE(window->statusLine->text().startsWith(QStringLiteral("No online server")));

    window->cmdStart->click();
    EXPECT_EQ(creations, 2);
    EXPECT_FALSE(running());
    line.settle(200);
    // Still 2 after 200 ms: nothing but a click on Start tries to create the server again.
    EXPECT_EQ(creations, 2);
    EXPECT_TRUE(line.messages().isEmpty());

    serverThere = true;
    window->cmdStart->click();
    EXPECT_EQ(creations, 3);
    EXPECT_TRUE(running());
    ASSERT_TRUE(line.waitMessages(6));

    // The server goes: the forwarder stops and shows why; it does not try
    // again by itself.
    online->failure = runtime::Error(462, QStringLiteral("The remote server machine does not exist or is unavailable"),
                                     QStringLiteral("automation"));
    ASSERT_TRUE(harness::waitUntil([&] { return !running(); }, 5000));
    EXPECT_TRUE(window->statusLine->text().startsWith(QStringLiteral("The online server has gone")));
    EXPECT_FALSE(window->hasOnlineServer());
    const int sent = line.messages().size();
    line.settle(300);
    EXPECT_EQ(line.messages().size(), sent);
    EXPECT_EQ(creations, 3);

    // Another failing read only costs its tick.
    online->failure = runtime::Error(runtime::err::AutomationError);
    window->cmdStart->click();
    EXPECT_EQ(creations, 4);
    ASSERT_TRUE(harness::waitUntil(
        [&] { return window->statusLine->text().startsWith(QStringLiteral("Nothing sent")); }, 5000));
    EXPECT_TRUE(running());
    online->failure.reset();
    EXPECT_TRUE(line.waitMessages(sent + 6));
}

// Port numbers and baud rates that the port control refuses: the window says
// which at the load and again at Start!, which leaves draftfeed stopped;
// nothing goes to COM1 (a live line here) or anywhere. One that the reading
// of "settings.ini" refuses keeps it stopped as well. Good settings at the
// next Start! send again.
TEST_F(DraftfeedWindow, RefusedPortSettingsAreShownAndNothingIsSent)
{
    // A settings line of any length is quoted by its first 40 characters.
    const std::string longBaud(1'000'000, '1');
    // A baud text of any length is quoted as 40 characters followed by "...".
    const std::string quoted = std::string(40, '1') + "...";
    const struct {
        std::string port;
        std::string baud;
        std::string status;
    } refused[] = {
        {"0", "9600", "COM0 cannot be set up (error 8002, Invalid port number)"},
        {"-1", "9600", "COM-1 cannot be set up (error 8002, Invalid port number)"},
        {"256", "9600", "COM256 cannot be set up (error 8002, Invalid port number)"},
        {"1", "fast", "COM1 cannot be set up (error 380, Invalid Settings \"fast,N,8,1\": baud rate \"fast\")"},
        {"1", "0", "COM1 cannot be set up (error 380, Invalid Settings \"0,N,8,1\": baud rate \"0\")"},
        {"1", "12345", "COM1 cannot be set up (error 380, Invalid Settings \"12345,N,8,1\": baud rate \"12345\")"},
        {"1", longBaud,
         "COM1 cannot be set up (error 380, Invalid Settings \"" + quoted + "\": baud rate \"" + quoted + "\")"},
    };
    // Each case builds a new window with load, whose status line names the refused port or baud;
    // Start then repeats that status and adds "; still stopped".
    for (const auto& c : refused) {
        SCOPED_TRACE(c.port + " at " + c.baud.substr(0, 50));
        writeSettings(settingsText(40, "100,10,100,100,100,-100", c.port.c_str(), c.baud.c_str()));
        load();
        EXPECT_EQ(window->statusLine->text(), QString::fromStdString(c.status));
        window->cmdStart->click();
        EXPECT_FALSE(running());
        EXPECT_EQ(window->cmdStart->text(), QStringLiteral("Start!"));
        EXPECT_EQ(window->statusLine->text(), QString::fromStdString(c.status) + QStringLiteral("; still stopped"));
    }
    // These port texts are refused while settings.ini is read, before the port control sees them;
    // the window left by the last case above is clicked again without a new load.
    for (const char* port : {"70000", "abc"}) {
        SCOPED_TRACE(port);
        writeSettings(settingsText(40, "100,10,100,100,100,-100", port));
        window->cmdStart->click();
        EXPECT_FALSE(running());
        EXPECT_TRUE(window->statusLine->text().startsWith(QStringLiteral("settings.ini not used")));
    }
    line.settle(300);
    EXPECT_TRUE(line.messages().isEmpty());

    // Good settings on the same window start it, and the next tick sends six messages.
    writeSettings(settingsText(40, "100,10,100,100,100,-100"));
    window->cmdStart->click();
    EXPECT_TRUE(running());
    EXPECT_TRUE(line.waitMessages(6));
}
