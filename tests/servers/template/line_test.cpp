// The line a server uses, through the stub servers on pseudo-terminals: port
// settings that the serial control refuses, a port switch whose port cannot
// be opened, and a line that hangs up and comes back.
#include "stub_servers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

using namespace stub_test;

namespace {

template <class Server>
using RefusedSettingTest = StubTest<Server>;
using AllStubs = ::testing::Types<ModbusStub, LineStub, SlaveStub>;
TYPED_TEST_SUITE(RefusedSettingTest, AllStubs);

template <class Server>
using PortTest = StubTest<Server>;
TYPED_TEST_SUITE(PortTest, PollingStubs);

// Serves events (timer ticks among them) for a while.
void serveEvents(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// --- refused port settings -------------------------------------------------------

// A port number or line settings that the control refuses end the start
// with the port closed and the trigger off: nothing is polled or answered,
// nothing goes to COM1 (a live line here) or to any other port, and
// clients see which setting was refused until a start with good settings.
TYPED_TEST(RefusedSettingTest, ARefusedPortSettingKeepsThePortClosedUntilAStartWithGoodSettings)
{
    FarEnd com1(this->folder.path(), 1);
    const QString portRefused = QStringLiteral("Com port \"%1\" refused: the port stays closed until a start with good settings");
    const QString lineRefused =
        QStringLiteral("Comport settings \"%1\" refused: the port stays closed until a start with good settings");
    const struct {
        const char* port;
        const char* baud;
        const char* parity;
        const char* dataBits;
        const char* stopBits;
        const char* report; // a line of the error reporter's that names the value
    } cases[] = {
        {"0", "9600", "N", "8", "1", "Action: The comport selected: Com0, does not exist"},
        {"-1", "9600", "N", "8", "1", "Action: The comport selected: Com-1, does not exist"},
        {"256", "9600", "N", "8", "1", "Action: The comport selected: Com256, does not exist"},
        {"70000", "9600", "N", "8", "1", "Action: The comport selected: Com70000, does not exist"},
        {"3", "fast", "N", "8", "1", "Invalid Settings \"fast,N,8,1\": baud rate \"fast\""},
        {"3", "0", "N", "8", "1", "Invalid Settings \"0,N,8,1\": baud rate \"0\""},
        {"3", "12345", "N", "8", "1", "Invalid Settings \"12345,N,8,1\": baud rate \"12345\""},
        {"3", "9600", "X", "8", "1", "Invalid Settings \"9600,X,8,1\": parity \"X\""},
        {"3", "9600", "N", "9", "1", "Invalid Settings \"9600,N,9,1\": data bits \"9\""},
        {"3", "9600", "N", "8", "3", "Invalid Settings \"9600,N,8,3\": stop bits \"3\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + c.baud + "," + c.parity + "," + c.dataBits + "," + c.stopBits);
        StubSettings settings;
        settings.portText = QByteArray(c.port);
        settings.baud = c.baud;
        settings.parity = c.parity;
        settings.dataBits = c.dataBits;
        settings.stopBits = c.stopBits;
        settings.timeoutInterval = 100;
        settings.triggerInterval = 20; // would tick at once if it were on
        this->writeFile(QStringLiteral("stub.ini"), settings.text());
        this->writeSdfile({{"T1", "UN", 100}, {"T2", "un", 101}});
        this->state().OnlineStarted = false;
        const qsizetype mark = this->logMark();
        this->server->CommunicationInitialize();

        const bool portIsGood = std::string_view(c.port) == "3";
        const QString expected =
            portIsGood ? lineRefused.arg(QStringLiteral("%1,%2,%3,%4")
                                             .arg(QLatin1String(c.baud), QLatin1String(c.parity), QLatin1String(c.dataBits),
                                                  QLatin1String(c.stopBits)))
                       : portRefused.arg(QLatin1String(c.port));
        EXPECT_TRUE(this->state().OnlineError);
        EXPECT_EQ(this->state().OnlineErrorDescription, expected);
        EXPECT_TRUE(this->state().OnlineStarted);
        EXPECT_FALSE(this->server->msCom1().portOpen());
        EXPECT_FALSE(this->form().TimerTrigger.enabled());
        const QStringList lines = this->logSince(mark);
        EXPECT_EQ(lines.filter(QString::fromLatin1(c.report)).size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(lines.filter(QStringLiteral("refused:")), QStringList{expected});
        // The start went no further than the refused step.
        EXPECT_TRUE(lines.filter(QRegularExpression(QStringLiteral("Opening comport|Timeout interval"))).isEmpty());

        serveEvents(150);
        EXPECT_TRUE(this->decoded().empty());
        // The window's closing line names the port as the settings did.
        const qsizetype closing = this->logMark();
        this->server->closingLines();
        EXPECT_EQ(this->logSince(closing).first(),
                  QStringLiteral("Closing comport # ") + (portIsGood ? QStringLiteral("3") : QLatin1String(c.port)));
    }
    EXPECT_TRUE(com1.pty.readFor(50).isEmpty());
    EXPECT_TRUE(this->far->pty.readFor(0).isEmpty());

    // A start with good settings opens the port and polls again.
    StubSettings good;
    this->writeFile(QStringLiteral("stub.ini"), good.text());
    this->state().OnlineStarted = false;
    this->server->CommunicationInitialize();
    EXPECT_FALSE(this->state().OnlineError);
    EXPECT_TRUE(this->server->msCom1().portOpen());
    EXPECT_EQ(this->server->msCom1().commPort(), 3);
    EXPECT_EQ(this->server->msCom1().settings(), QStringLiteral("9600,N,8,1"));
}

// A settings line can be of any length: what the messages quote of a bad
// one (the refusal that clients read, the reports in the log) is its first
// 40 characters and "...".
TYPED_TEST(RefusedSettingTest, ALongBadSettingIsQuotedByItsFirstFortyCharacters)
{
    const QString quoted = QString(40, QLatin1Char('1')) + QStringLiteral("...");
    // A character of two UTF-16 units where the cut falls is quoted whole.
    const QByteArray ship = "\xF0\x9F\x9A\xA2";
    const QString shipQuoted = QString(39, QLatin1Char('1')) + QString::fromUtf8(ship) + QStringLiteral("...");
    const struct {
        bool longPort;
        QByteArray setting;
        QString description;
        QString report;
    } cases[] = {
        {true, QByteArray(100'000, '1'),
         QStringLiteral("Com port \"%1\" refused: the port stays closed until a start with good settings").arg(quoted),
         QStringLiteral("Action: The comport selected: Com%1, does not exist").arg(quoted)},
        {false, QByteArray(100'000, '1'),
         QStringLiteral("Comport settings \"%1\" refused: the port stays closed until a start with good settings").arg(quoted),
         QStringLiteral("Invalid Settings \"%1\": baud rate \"%1\"").arg(quoted)},
        {false, QByteArray(39, '1') + ship + QByteArray(100, '1'),
         QStringLiteral("Comport settings \"%1\" refused: the port stays closed until a start with good settings")
             .arg(shipQuoted),
         QStringLiteral("Invalid Settings \"%1\": baud rate \"%1\"").arg(shipQuoted)},
    };
    this->writeSdfile({{"T1", "UN", 100}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.left(50).toStdString());
        StubSettings settings;
        if (c.longPort)
            settings.portText = c.setting;
        else
            settings.baud = c.setting;
        this->writeFile(QStringLiteral("stub.ini"), settings.text());
        this->state().OnlineStarted = false;
        const qsizetype mark = this->logMark();
        this->server->CommunicationInitialize();

        EXPECT_EQ(this->state().OnlineErrorDescription, c.description);
        const QStringList lines = this->logSince(mark);
        EXPECT_EQ(lines.filter(c.report).size(), 1) << lines.join(QLatin1Char('\n')).left(2000).toStdString();
        for (const QString& line : lines)
            EXPECT_LT(line.size(), 300) << line.left(100).toStdString();
    }
}

// A port setting that is no number is a type mismatch of the settings file
// (error 13), not a port number that the control refuses: its report comes
// as for any such value, and the port stays closed just the same. Where the
// file's value 16 is read, its comparison with the port fails first and the
// start ends there; with no settings file at the first start, the report of
// the missing file comes first, and clients read the reporter's text.
TYPED_TEST(RefusedSettingTest, APortSettingThatIsNoNumberIsATypeMismatchAndKeepsThePortClosed)
{
    FarEnd com1(this->folder.path(), 1);
    const QString mismatch = QStringLiteral("Action: The file was not found or could be missing some data");
    const QString fileText = QStringLiteral("The file was not found or could be missing some data");
    const auto refused = [](const char* port) {
        return QStringLiteral("Com port \"%1\" refused: the port stays closed until a start with good settings")
            .arg(QLatin1String(port));
    };
    // The settings file with only its first `count` values.
    const auto firstValues = [](const char* port, int count) {
        StubSettings settings;
        settings.portText = QByteArray(port);
        settings.triggerInterval = 20; // would tick at once if it were on
        settings.debugLevel = 2;       // the reading's reports are written at the configured level
        return settings.text().split('\n').mid(0, count + 1).join('\n') + '\n';
    };
    const struct {
        const char* what;
        std::optional<QByteArray> file;
        const char* port;
        QString description;
        bool refusedLine;
    } cases[] = {
        {"no settings file", std::nullopt, "", fileText, true},
        {"15 values, port COM3", firstValues("COM3", 15), "COM3", refused("COM3"), true},
        {"15 values, empty port", firstValues("", 15), "", refused(""), true},
        {"17 values, port abc", firstValues("abc", 17), "abc", fileText, false},
    };
    this->writeSdfile({{"T1", "UN", 100}, {"T2", "un", 101}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(this->path(QStringLiteral("stub.ini")));
        if (c.file)
            this->writeFile(QStringLiteral("stub.ini"), *c.file);
        this->state().OnlineStarted = false;
        const qsizetype mark = this->logMark();
        this->server->CommunicationInitialize();

        const QStringList lines = this->logSince(mark);
        const std::string log = lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(lines.filter(mismatch).size(), 1) << log;
        if (!c.file) {
            const qsizetype missing = lines.indexOf(QStringLiteral("Error# 53, Section: ReadOnlineIni"));
            EXPECT_GE(missing, 0) << log;
            const auto report = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(mismatch); });
            EXPECT_LT(missing, report - lines.begin()) << log;
        }
        EXPECT_TRUE(lines.filter(QStringLiteral("does not exist")).isEmpty()) << log;
        EXPECT_EQ(lines.filter(QStringLiteral("refused:")).size(), c.refusedLine ? 1 : 0) << log;
        EXPECT_TRUE(this->state().OnlineError);
        EXPECT_EQ(this->state().OnlineErrorDescription, c.description);
        EXPECT_FALSE(this->server->msCom1().portOpen());
        EXPECT_FALSE(this->form().TimerTrigger.enabled());
        serveEvents(150);
        EXPECT_TRUE(this->decoded().empty());
    }
    EXPECT_TRUE(com1.pty.readFor(50).isEmpty());
    EXPECT_TRUE(this->far->pty.readFor(0).isEmpty());
}

// The 51st time-out restarts the slave inside its loop; a settings file that
// was edited meanwhile to a port the control refuses, or to a port that is no
// number where the file names an alternate port (the reading fails before
// the port is set up), ends the loop there: the control's port from the
// earlier start is not opened again.
TEST_F(SlaveTest, ARestartThatLeavesThePortClosedEndsTheLoop)
{
    const struct {
        const char* port;
        const char* description;
    } cases[] = {
        {"0", "Com port \"0\" refused: the port stays closed until a start with good settings"},
        {"abc", "The file was not found or could be missing some data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        StubSettings settings;
        settings.timeoutInterval = 100;
        decoded().clear();
        state().OnlineStarted = false;
        start(settings, {{"T1", "UN", 100}});
        server->passes = 100;
        server->exchange.TimeoutCount = 50;
        settings.portText = QByteArray(c.port);
        writeFile(QStringLiteral("stub.ini"), settings.text());
        const qsizetype mark = logMark();
        tick();

        EXPECT_EQ(decoded().size(), 1u);
        EXPECT_TRUE(state().OnlineStarted);
        EXPECT_FALSE(server->msCom1().portOpen());
        EXPECT_FALSE(form().TimerTrigger.enabled());
        EXPECT_TRUE(state().OnlineError);
        EXPECT_EQ(state().OnlineErrorDescription, QString::fromLatin1(c.description));
        const QStringList lines = logSince(mark);
        EXPECT_EQ(lines.filter(QStringLiteral("the port stays closed until a start with good settings")).size(), 1);
        EXPECT_TRUE(lines.filter(QStringLiteral("opened again")).isEmpty());
    }
}

// A running server started again with a port that is no number, where its
// settings file names an alternate port: the reading fails before the port
// is set up, and the port that the earlier start opened stays closed. The
// trigger is off; a cycle still under way opens nothing and sends nothing.
TYPED_TEST(PortTest, AStartThatEndsBeforeThePortStepsKeepsThePortClosed)
{
    this->start({}, {{"T1", "un", 100}});
    this->form().TimerTrigger.setEnabled(true);
    StubSettings settings;
    settings.portText = "abc";
    this->writeFile(QStringLiteral("stub.ini"), settings.text());
    this->state().OnlineStarted = false;
    const qsizetype mark = this->logMark();
    this->server->CommunicationInitialize();

    EXPECT_FALSE(this->server->msCom1().portOpen());
    EXPECT_FALSE(this->form().TimerTrigger.enabled());
    EXPECT_TRUE(this->state().OnlineError);
    EXPECT_EQ(this->state().OnlineErrorDescription, QStringLiteral("The file was not found or could be missing some data"));
    EXPECT_EQ(this->logSince(mark).filter(QStringLiteral("The start ended before the port was set up: the port stays "
                                                          "closed until a start with good settings"))
                  .size(),
              1);

    this->tank(1).Ullage.SetValue = 5;
    this->server->TimerTrigger_Timer();
    EXPECT_FALSE(this->server->msCom1().portOpen());
    EXPECT_TRUE(this->logSince(mark).filter(QRegularExpression(QStringLiteral("opened again|Sent :"))).isEmpty());
    EXPECT_TRUE(this->far->pty.readFor(50).isEmpty());
}

// --- a port switch whose port cannot be opened -------------------------------------

// The alternate port's link points nowhere: every second time-out tries the
// switch, reports its failure once, and the questions go on on port 3, which
// answers them; once the alternate port's device is there, the next switch
// point takes it.
TYPED_TEST(PortTest, AFailedSwitchIsReportedOnceAndTheQuestionsGoOnOnThePortThatWorks)
{
    using P = typename TypeParam::Protocol;
    ASSERT_TRUE(harness::linkPort(this->folder.path(), 4, this->path(QStringLiteral("gone"))));
    StubSettings settings;
    settings.timeoutInterval = 500; // an answer that a loaded machine holds up is no time-out
    settings.alternatePort = 4;
    settings.errorsBeforeSwitch = 2;
    this->start(settings, {{"T1", "UN", 100}, {"T2", "UN", 101}});
    const QByteArray unanswered = this->server->questions.Queries[1].Question;
    int answers = 0;
    const FarEnd::Answer answerSecond = [&](const QByteArray& frame) {
        return frame == unanswered ? std::vector<FarEnd::Chunk>{} : std::vector<FarEnd::Chunk>{{0, P::reply(++answers)}};
    };
    const qsizetype mark = this->logMark();
    for (int i = 0; i < 4; ++i) {
        this->far->serve(P::frameLength, answerSecond);
        this->tick();
    }

    const QStringList lines = this->logSince(mark);
    EXPECT_EQ(lines.filter(QStringLiteral("TIMEOUT #")).size(), 4);
    EXPECT_EQ(lines.filter(QStringLiteral("Error by: MSComm, Section: SwitchCommPort")).size(), 2);
    EXPECT_EQ(lines.filter(QStringLiteral("Action: The comport selected: Com4, does not exist")).size(), 2);
    EXPECT_EQ(lines.filter(QStringLiteral("Opening comport # 3")).size(), 2);
    EXPECT_TRUE(lines.filter(QRegularExpression(QStringLiteral("Program error|wasn't open|not opened again"))).isEmpty());
    EXPECT_EQ(this->far->frames.size(), 8u);
    EXPECT_EQ(this->tank(2).Ullage.Value, 4);
    EXPECT_FALSE(this->tank(2).Ullage.Error);
    EXPECT_EQ(this->tank(1).Ullage.ErrorDesc, QStringLiteral("Timeout"));
    EXPECT_TRUE(this->server->msCom1().portOpen());
    EXPECT_EQ(this->server->msCom1().commPort(), 3);

    this->second = std::make_unique<FarEnd>(this->folder.path(), 4);
    for (int i = 0; i < 2; ++i) {
        this->second->serve(P::frameLength, answerAll<P>(9));
        this->far->serve(P::frameLength, answerSecond);
        this->tick();
    }
    EXPECT_EQ(this->server->msCom1().commPort(), 4);
    EXPECT_EQ(this->tank(2).Ullage.Value, 9);
    EXPECT_EQ(this->second->frames.size(), 1u);
}

// --- a line that hangs up ---------------------------------------------------------

// The far end hangs up and its link points nowhere for a while: every
// question that falls due is reported as one for a closed port (clients see
// it) and tries the port again with one log line, once: the question that
// met the hang-up as it went out too. A question that cannot go out waits
// out its time-out, which makes no second attempt. A new line linked in
// its place takes the next question.
TYPED_TEST(PortTest, AHungUpLineIsOpenedAgainForTheNextQuestion)
{
    using P = typename TypeParam::Protocol;
    StubSettings settings;
    settings.timeoutInterval = 500; // an answer that a loaded machine holds up is no time-out
    this->start(settings, {{"T1", "UN", 100}, {"T2", "UN", 101}});
    this->far->serve(P::frameLength, answerAll<P>(1));
    this->tick();
    ASSERT_EQ(this->tank(2).Ullage.Value, 1);

    this->far->pty.closeMaster();
    ASSERT_TRUE(harness::linkPort(this->folder.path(), 3, this->path(QStringLiteral("gone"))));
    qsizetype mark = this->logMark();
    this->tick();
    const QString gone = QStringLiteral("(The port %1/ports/COM3 cannot be opened: No such file or directory)").arg(this->folder.path());
    QStringList lines = this->logSince(mark);
    EXPECT_EQ(lines.filter(QStringLiteral("Comport # 3")),
              (QStringList{QStringLiteral("Comport # 3 hung up: not opened again ") + gone,
                           QStringLiteral("Comport # 3 not opened again ") + gone}));
    EXPECT_EQ(lines.filter(QStringLiteral("Error by: MSComm, Section: CommunicationOut")).size(), 2);
    EXPECT_EQ(lines.filter(QStringLiteral("Action: The comport wasn't open.... Opening!")).size(), 2);
    EXPECT_TRUE(lines.filter(QStringLiteral("Requested :")).isEmpty()) << "a question went to the closed port";
    EXPECT_EQ(lines.filter(QStringLiteral("TIMEOUT #")).size(), 2);
    EXPECT_EQ(this->tank(2).Ullage.ErrorDesc, QStringLiteral("Timeout"));
    EXPECT_FALSE(this->server->msCom1().portOpen());
    EXPECT_TRUE(this->state().OnlineError);

    this->far = std::make_unique<FarEnd>(this->folder.path(), 3);
    this->far->serve(P::frameLength, answerAll<P>(7));
    mark = this->logMark();
    this->tick();
    lines = this->logSince(mark);
    EXPECT_EQ(lines.filter(QStringLiteral("Comport # 3")), QStringList{QStringLiteral("Comport # 3 opened again")});
    EXPECT_EQ(lines.filter(QStringLiteral("Action: The comport wasn't open.... Opening!")).size(), 1);
    EXPECT_TRUE(lines.filter(QStringLiteral("TIMEOUT #")).isEmpty());
    EXPECT_EQ(this->tank(1).Ullage.Value, 7);
    EXPECT_EQ(this->tank(2).Ullage.Value, 7);
    EXPECT_FALSE(this->tank(2).Ullage.Error);
    EXPECT_EQ(this->far->frames.size(), 2u);
    // The cycle that had to open the port says so.
    EXPECT_TRUE(this->state().OnlineError);
    EXPECT_EQ(this->state().OnlineErrorDescription, QStringLiteral("The comport wasn't open.... Opening!"));

    this->far->serve(P::frameLength, answerAll<P>(8));
    this->tick();
    EXPECT_EQ(this->tank(1).Ullage.Value, 8);
    EXPECT_FALSE(this->state().OnlineError);
}

// A cycle of write frames alone never waits for a reply, so no time-out
// would ever open its lost line again: each frame that falls due does, with
// its report, and goes out once a line is back. The pause after the frame
// comes whether it went out or not.
TYPED_TEST(PortTest, ACycleOfWriteFramesAloneFindsItsLineAgain)
{
    StubSettings settings;
    settings.sleepTime = 100;
    this->start(settings, {{"T1", "un", 100}});
    this->tank(1).Ullage.SetValue = 5;
    const QByteArray frame = this->server->questions.Queries[1].SendHeader + servers::LongToBytes(5, false, 2);
    const auto frameLength = [](const QByteArray& bytes) -> qsizetype { return bytes.size(); };
    this->far->run([&](FarEnd& far) { far.readFrame(frameLength, 5000); });
    this->tick();
    ASSERT_EQ(this->far->frames.size(), 1u);
    EXPECT_TRUE(this->far->frames[0].startsWith(frame));
    EXPECT_FALSE(this->state().OnlineError);

    this->far->pty.closeMaster();
    ASSERT_TRUE(harness::linkPort(this->folder.path(), 3, this->path(QStringLiteral("gone"))));
    for (int i = 0; i < 2; ++i) {
        const qsizetype mark = this->logMark();
        QElapsedTimer cycle;
        cycle.start();
        this->tick();
        EXPECT_GE(cycle.elapsed(), settings.sleepTime) << "the frame that found no line skipped its pause";
        const QStringList lines = this->logSince(mark);
        EXPECT_EQ(lines.filter(QStringLiteral("Error by: MSComm, Section: CommunicationSend")).size(), 1);
        EXPECT_EQ(lines.filter(QStringLiteral("not opened again")).size(), 1);
        EXPECT_TRUE(lines.filter(QStringLiteral("Sent :")).isEmpty());
        EXPECT_TRUE(this->state().OnlineError);
        EXPECT_EQ(this->state().OnlineErrorDescription, QStringLiteral("The comport wasn't open.... Opening!"));
    }

    this->far = std::make_unique<FarEnd>(this->folder.path(), 3);
    this->far->run([&](FarEnd& far) { far.readFrame(frameLength, 5000); });
    const qsizetype mark = this->logMark();
    this->tick();
    ASSERT_EQ(this->far->frames.size(), 1u);
    EXPECT_TRUE(this->far->frames[0].startsWith(frame));
    EXPECT_EQ(this->logSince(mark).filter(QStringLiteral("Comport # 3")), QStringList{QStringLiteral("Comport # 3 opened again")});
    EXPECT_EQ(this->logSince(mark).filter(QStringLiteral("Sent :")).size(), 1);
    this->tick();
    EXPECT_FALSE(this->state().OnlineError);
}

// The master's line hangs up while the slave waits for a question; a new
// line is in its place: the wait's time-out opens it, and the next question
// is answered.
TEST_F(SlaveTest, AHungUpLineIsOpenedAgainAtTheNextTimeOut)
{
    StubSettings settings;
    settings.timeoutInterval = 200;
    start(settings, {{"T1", "UN", 100}});
    server->passes = 2;
    std::unique_ptr<FarEnd> old = std::move(far);
    far = std::make_unique<FarEnd>(folder.path(), 3);
    old->pty.closeMaster();
    const QByteArray question = withCrc(hex("01 03 00 64 00 01"));
    far->run([&](FarEnd& far) {
        while (!far.stopping && server->decodedCount < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        far.pty.write(question);
        far.readFrame([](const QByteArray& b) -> qsizetype { return b.size() >= 7 ? 7 : 0; });
    });
    tick();

    ASSERT_EQ(decoded().size(), 2u);
    EXPECT_TRUE(decoded()[0].timedOut);
    EXPECT_EQ(decoded()[1], (Decoded{question, false, 0}));
    EXPECT_EQ(far->frames, std::vector<QByteArray>{Modbus::reply(1)});
    EXPECT_EQ(logLines().filter(QStringLiteral("Comport # 3")), QStringList{QStringLiteral("Comport # 3 hung up: opened again")});
}

// The master's line hangs up between its question and the answer, and a
// new line is in its place: the answer, due on a lost line, is reported
// and goes out once the port is open again.
TEST_F(SlaveTest, AnAnswerDueOnALostLineOpensThePortAgainAndGoesOut)
{
    StubSettings settings;
    settings.timeoutInterval = 2000;
    start(settings, {{"T1", "UN", 100}});
    const QByteArray question = withCrc(hex("01 03 00 64 00 01"));
    auto successor = std::make_unique<harness::PtyPair>();
    server->beforeAnswer = [&] {
        far->pty.closeMaster();
        ASSERT_TRUE(harness::linkPort(folder.path(), 3, successor->slavePath()));
    };
    far->run([&](FarEnd& far) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // after the loop emptied its input
        far.pty.write(question);
    });
    const qsizetype mark = logMark();
    tick();

    ASSERT_EQ(decoded().size(), 1u);
    EXPECT_EQ(decoded()[0], (Decoded{question, false, 0}));
    EXPECT_EQ(successor->readFor(100), Modbus::reply(1));
    const QStringList lines = logSince(mark);
    EXPECT_EQ(lines.filter(QStringLiteral("Action: The comport wasn't open.... Opening!")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("Comport # 3")), QStringList{QStringLiteral("Comport # 3 hung up: opened again")});
    EXPECT_TRUE(state().OnlineError);
    EXPECT_EQ(state().OnlineErrorDescription, QStringLiteral("The comport wasn't open.... Opening!"));
    server->msCom1().setPortOpen(false); // before the successor's line goes
}

} // namespace
