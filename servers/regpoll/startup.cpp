#include "servers/regpoll/regpoll.h"

#include "platform/runtime/appinfo.h"
#include "platform/runtime/numbers.h"
#include "servers/template/bytes.h"

#include <QLabel>
#include <QLineEdit>

namespace regpoll {

using runtime::Statement;

RegpollServer::RegpollServer()
    : PollingServer(core::gaugewayIdentity(QStringLiteral("REGPOLL")))
{
}

void RegpollServer::CommunicationInitialize()
{
    core::CoreState& state = core.state;
    state.OnlineError = false;
    state.Section = QStringLiteral("CommunicationInitialize");
    state.DebugLevel = 3;
    beginStart();

    const runtime::AppInfo app = runtime::appInfo();
    const QString version = QStringLiteral("%1.%2.%3").arg(app.major).arg(app.minor).arg(app.revision);
    // The window is loaded by its first use, when the question lists are
    // written; nothing here touches it before that.
    const std::vector<Statement> statements{
        [&] { state.OnlineStarted = true; },
        // A port left open (a stop and a new start, or an earlier error) is
        // closed first, so that opening it below starts from a known state.
        [&] {
            if (formLoaded() && msCom1().portOpen())
                msCom1().setPortOpen(false);
        },
        [&] { core.OpenLogFile(); },
        [&] { core.WriteLog(QStringLiteral("Closing for outside communication!"), 0); },
        [&] { core.WriteLog(QStringLiteral("*****Initializing....*****"), 1); },
        [&] { core.WriteLog(QStringLiteral("Online version ") + version, 0); },
        [&] { core.WriteLog(QStringLiteral("Starting ") + app.title + QStringLiteral(" online program"), 1); },
        [&] { st.TimeoutCount = 0; },
        [&] { st.SwitchCount = 0; },
        [&] { st.AlternateComPort = -1; },
        [&] { st.ErrorsBeforeSwitch = 1; },
        [&] { ReadOnlineIni(QStringLiteral("regpoll.ini"), 17); },
        [&] { core.ReadSDfile(); },
        [&] { CreateRealTanks(true); },
        [&] { core.CreateCompIDToIndexArray(); },
        [&] { st.SavedDebugLevel = state.DebugLevel; },
        [&] { state.DebugLevel = 3; },
        [&] { st.StartTime = clock(); },
        [&] { st.DebugLevelRestored = false; },
        [&] { form().setVisible(st.ShowDebugScreen); },
        [&] {
            if (st.ShowDebugScreen)
                form().setWindowTitle(app.exeName + QStringLiteral(" (") + version + QStringLiteral(") debug screen"));
        },
        [&] { form().TimerTrigger.setInterval(st.TriggerInterval); },
        [&] { form().TimerTrigger.setEnabled(true); },
        [&] { form().tmrTimeout.setInterval(st.TimeoutInterval); },
        [&] { msCom1().setCommPort(runtime::textToInt16(st.ComPort)); },
        [&] {
            msCom1().setSettings(st.BaudRate + QLatin1Char(',') + st.Parity + QLatin1Char(',') + st.DataBits
                             + QLatin1Char(',') + st.StopBits);
        },
        [&] { msCom1().setInputLen(1); },
        [&] { SetupGrid(); },
        [&] { core.WriteLog(QStringLiteral("Using Comport ") + QString::number(msCom1().commPort()), 1); },
        [&] { core.WriteLog(QStringLiteral("Comport settings ") + msCom1().settings(), 1); },
        [&] { core.WriteLog(QStringLiteral("Timeout interval %1 msec").arg(st.TimeoutInterval), 1); },
        [&] { core.WriteLog(QStringLiteral("Trigger interval %1 msec").arg(st.TriggerInterval), 1); },
        [&] { core.WriteLog(QStringLiteral("Debug level %1").arg(state.DebugLevel), 1); },
        [&] { core.WriteLog(QStringLiteral("*****Finished initializing....*****"), 1); },
        [&] { msCom1().setPortOpen(true); },
        [&] { core.WriteLog(QStringLiteral("Opening comport # ") + QString::number(msCom1().commPort()), 1); },
        [&] { form().txtPortUsed->setText(QString::number(msCom1().commPort())); },
        [&] { form().txtBaud->setText(st.BaudRate); },
        [&] { form().txtBits->setText(st.DataBits); },
        [&] { form().txtStopbit->setText(st.StopBits); },
        [&] { form().txtParity->setText(st.Parity); },
        [&] { form().setVerify(QStringLiteral("Initialization ready...")); },
        [&] { core.WriteLog(QStringLiteral("Opening for outside communication again..."), 1); },
    };
    runtime::runStatements(statements, core.errorTail());
}

void RegpollServer::CommunicationOut()
{
    core.state.Section = QStringLiteral("CommunicationOut");
    bool asking = false;
    QString hex;
    const std::vector<Statement> statements{
        [&] {
            if (st.CurrentQuery < 0 || st.CurrentQuery >= static_cast<int32_t>(st.Queries.size()))
                runtime::raise(runtime::err::SubscriptOutOfRange);
            asking = !st.Queries[static_cast<std::size_t>(st.CurrentQuery)].Question.isEmpty();
        },
        [&] {
            if (asking)
                st.CurrentQuestion = st.Queries[static_cast<std::size_t>(st.CurrentQuery)].Question;
        },
        [&] {
            if (!asking)
                return;
            hex = servers::StringToHex(st.CurrentQuestion);
            form().txtQuery->setText(hex);
        },
        [&] {
            if (asking)
                msCom1().output(st.CurrentQuestion);
        },
        [&] {
            if (asking)
                core.WriteLog(QStringLiteral("Requested :") + hex, 3);
        },
        [&] {
            if (asking)
                CommunicationIn();
        },
        [&] {
            if (asking)
                SleepWait(st.SleepTime);
        },
    };
    runtime::runStatements(statements, core.errorTail([this] {
        core.WriteLog(QStringLiteral("Error") + core::Core::logContinuation() + QStringLiteral("Question :")
                          + QString::fromLatin1(st.CurrentQuestion),
                      1);
    }));
}

} // namespace regpoll
