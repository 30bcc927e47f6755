#include "servers/template/onlineserver.h"

#include "platform/runtime/appinfo.h"
#include "platform/runtime/msgbox.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/process.h"

#include <QLineEdit>
#include <QTime>

namespace servers {

OnlineServer::OnlineServer(core::Identity identity, ServerProfile serverProfile, OnlineWindow::Options windowOptions)
    : core(std::move(identity), this)
    , profile(std::move(serverProfile))
    , clock([] { return static_cast<float>(QTime::currentTime().msecsSinceStartOfDay()) / 1000.0f; })
    , windowOptions_(windowOptions)
{
    // A box that nobody can see (a server started without a display) says
    // its text in the log, whatever the debug level. A box said again right
    // after itself (the step box before every pause) is logged once.
    runtime::setMessageBoxSink([this, last = QString()](const QString& message) mutable {
        if (message == last)
            return true;
        last = message;
        return core.writeLogLine(QString(message).replace(QLatin1Char('\n'), core::Core::logContinuation()));
    });
}

OnlineServer::~OnlineServer()
{
    runtime::setMessageBoxSink({});
}

OnlineWindow& OnlineServer::form()
{
    if (!form_) {
        form_ = std::make_unique<OnlineWindow>(windowOptions_);
        form_->tmrTimeout.onTick([this] { tmrTimeout_Timer(); });
        form_->tmrSleep.onTick([this] { tmrSleep_Timer(); });
        form_->onQueryUnload([this] {
            closingLines();
            core.CloseLogFile();
            form_->removeTrayIcon();
            core.endProcess();
        });
        // The cycle or loop is the derived class's: it takes the trigger.
        form_->TimerTrigger.onTick([this] { TimerTrigger_Timer(); });
    }
    return *form_;
}

void OnlineServer::HandleStopOnline()
{
    core.state.Section = QStringLiteral("HandleStopOnline");
    core.WriteLog(stopText(), 3);
}

void OnlineServer::setTriggerEnabled(bool enabled)
{
    form().TimerTrigger.setEnabled(enabled);
}

serial::SerialPort& OnlineServer::msCom1()
{
    return form().msCom1;
}

bool OnlineServer::unloadWindow()
{
    if (!form_)
        return false;
    form_->close(); // the unload handler ends the process
    return true;
}

QString OnlineServer::portName()
{
    return profile.portNamedBySetting ? runtime::settingExcerpt(settings.ComPort) : selectedPort();
}

void OnlineServer::closingLines()
{
    core.WriteLog(QStringLiteral("Closing comport # ") + portName(), 1);
    core.WriteLog(QStringLiteral("Closing online program"), 1);
}

void OnlineServer::reportErrors(const std::function<void()>& work)
{
    try {
        work();
    } catch (const runtime::ProcessEnded&) {
        throw;
    } catch (...) {
        try {
            core.ErrorHandler(runtime::toError(std::current_exception()));
        } catch (const runtime::ProcessEnded&) {
            throw;
        } catch (...) {
            // The reporter itself failed: nothing more can be said about it.
        }
    }
}

void OnlineServer::endStartPhaseIfDue()
{
    if (startPhase.DebugLevelRestored)
        return;
    float elapsed = clock() - startPhase.StartTime;
    if (elapsed < -0.01f)
        elapsed += 86400.0f; // the day changed since the start
    if (elapsed > 180.0f) {
        core.state.DebugLevel = runtime::toInt16(startPhase.SavedDebugLevel);
        core.WriteLog(QStringLiteral("Debug level ") + QString::number(core.state.DebugLevel), 1);
        startPhase.DebugLevelRestored = true;
    }
}

// --- start-up -------------------------------------------------------------------

void OnlineServer::CommunicationInitialize()
{
    core::CoreState& state = core.state;
    state.OnlineError = false;
    state.Section = QStringLiteral("CommunicationInitialize");
    state.DebugLevel = 3;
    beginStart();
    const quint64 start = startCount();

    refusedSetting_.clear();
    lineSetUp_ = false;

    // The window is loaded by its first use, when the question lists are
    // written; no step touches it before that. A step that serves calls
    // (a call into another program, a box) can run a newer start inside
    // it: this start's remaining steps are then that start's to take, and
    // none of them runs here.
    std::vector<runtime::Statement> statements;
    for (const StartStep step : startPlan())
        statements.emplace_back([this, step, start] {
            if (!superseded(start))
                runStartStep(step);
        });
    // No step runs after a refused port setting, whatever the error
    // reporter's action: going on would open, or poll, a line that nobody
    // configured.
    runtime::ErrorTail tail = core.errorTail();
    tail.report = [this, report = std::move(tail.report)](const runtime::Error& e) {
        const int16_t action = report(e);
        return lineRefused() ? std::max<int16_t>(action, 3) : action;
    };
    runtime::runStatements(statements, tail);
    if (!superseded(start) && lineKeptClosed())
        keepLineClosed();
}

void OnlineServer::runStartStep(StartStep step)
{
    core::CoreState& state = core.state;
    const runtime::AppInfo app = runtime::appInfo();
    const QString version = QStringLiteral("%1.%2.%3").arg(app.major).arg(app.minor).arg(app.revision);
    auto caption = [&](const QString& shownVersion) {
        if (settings.ShowDebugScreen)
            form().setWindowTitle(app.exeName + QStringLiteral(" (") + shownVersion + QStringLiteral(") debug screen"));
    };

    switch (step) {
    case StartStep::MarkStarted: state.OnlineStarted = true; break;
    case StartStep::ClosePortIfOpen:
        // A port left open (a stop and a new start, or an earlier error) is
        // closed first, so that opening it below starts from a known state.
        if (formLoaded() && msCom1().portOpen())
            msCom1().setPortOpen(false);
        break;
    case StartStep::OpenLog: core.OpenLogFile(); break;
    case StartStep::LogClosingForOutside: core.WriteLog(QStringLiteral("Closing for outside communication!"), 0); break;
    case StartStep::LogInitializing: core.WriteLog(QStringLiteral("*****Initializing....*****"), 1); break;
    case StartStep::LogOnlineVersion: core.WriteLog(QStringLiteral("Online version ") + version, 0); break;
    case StartStep::LogExeVersion: core.WriteLog(app.exeName + QStringLiteral(" version ") + version, 0); break;
    case StartStep::LogStartingTitle:
        core.WriteLog(QStringLiteral("Starting ") + app.title + QStringLiteral(" online program"), 1);
        break;
    case StartStep::LogStartingFixed: core.WriteLog(QStringLiteral("Starting online program"), 1); break;
    case StartStep::ResetTimeoutCount: exchange.TimeoutCount = 0; break;
    case StartStep::ResetSwitchCount: exchange.SwitchCount = 0; break;
    case StartStep::ResetAlternatePort: settings.AlternateComPort = -1; break;
    case StartStep::ResetErrorsBeforeSwitch: settings.ErrorsBeforeSwitch = 1; break;
    case StartStep::ReadSettings: ReadOnlineIni(profile.settingsFile, profile.settingsCount); break;
    case StartStep::ReadSDfile: core.ReadSDfile(); break;
    case StartStep::CreateTanks: CreateRealTanks(profile.presetShipValues); break;
    case StartStep::CreateCompIDIndex: core.CreateCompIDToIndexArray(); break;
    case StartStep::SaveDebugLevel: startPhase.SavedDebugLevel = state.DebugLevel; break;
    case StartStep::ForceDebugLevel3: state.DebugLevel = 3; break;
    case StartStep::TakeStartTime: startPhase.StartTime = clock(); break;
    case StartStep::ClearDebugRestored: startPhase.DebugLevelRestored = false; break;
    case StartStep::ShowWindow: form().setVisible(settings.ShowDebugScreen); break;
    case StartStep::CaptionWithRevision: caption(version); break;
    case StartStep::CaptionWithoutRevision: caption(QStringLiteral("%1.%2").arg(app.major).arg(app.minor)); break;
    case StartStep::SetTriggerInterval: form().TimerTrigger.setInterval(settings.TriggerInterval); break;
    case StartStep::EnableTrigger:
        if (settings.TriggerInterval <= 0 && profile.zeroTriggerTicksAtOnce) {
            core.WriteLog(QStringLiteral("Trigger interval %1 msec: the loop starts after 1 msec").arg(settings.TriggerInterval), 1);
            form().TimerTrigger.setInterval(1);
        }
        // A trigger interval of 0 never ticks: nothing is polled. Said once,
        // so that a settings file with too few lines is no silent dead server.
        else if (settings.TriggerInterval <= 0)
            core.WriteLog(QStringLiteral("Trigger interval %1 msec: the trigger timer never ticks, nothing is polled")
                              .arg(settings.TriggerInterval),
                          1);
        form().TimerTrigger.setEnabled(true);
        break;
    case StartStep::SetTimeoutInterval:
        // A time-out timer that never ticks would make a wait on a silent
        // line endless, and one of a millisecond or so can be met by no
        // outside system: a slave would restart ten times a second.
        if (settings.timeoutMissing || settings.TimeoutInterval < 1) {
            const QString bad = settings.timeoutMissing
                ? QStringLiteral("TimeoutInterval is missing from %1").arg(profile.settingsFile)
                : QStringLiteral("TimeoutInterval %1 msec is below 1 msec").arg(settings.TimeoutInterval);
            core.WriteLog(bad + QStringLiteral(": %1 msec is used").arg(FallbackTimeoutInterval), 1);
            settings.TimeoutInterval = FallbackTimeoutInterval;
        }
        form().tmrTimeout.setInterval(settings.TimeoutInterval);
        break;
    case StartStep::SetPortNumber: setPortNumber(); break;
    case StartStep::SetPortSettings:
        setPortSettings();
        lineSetUp_ = true;
        break;
    case StartStep::SetInputLen: msCom1().setInputLen(1); break;
    case StartStep::SetupGrid: SetupGrid(); break;
    case StartStep::LogUsingPort: core.WriteLog(QStringLiteral("Using Comport ") + portName(), 1); break;
    case StartStep::LogPortSettings:
        core.WriteLog(QStringLiteral("Comport settings ") + runtime::settingExcerpt(msCom1().settings()), 1);
        break;
    case StartStep::LogTimeoutInterval:
        core.WriteLog(QStringLiteral("Timeout interval %1 msec").arg(settings.TimeoutInterval), 1);
        break;
    case StartStep::LogTriggerInterval:
        core.WriteLog(QStringLiteral("Trigger interval %1 msec").arg(settings.TriggerInterval), 1);
        break;
    case StartStep::LogDebugLevel: core.WriteLog(QStringLiteral("Debug level %1").arg(state.DebugLevel), 1); break;
    case StartStep::LogFinished: core.WriteLog(QStringLiteral("*****Finished initializing....*****"), 1); break;
    case StartStep::OpenPort: msCom1().setPortOpen(true); break;
    case StartStep::LogOpeningPort: core.WriteLog(QStringLiteral("Opening comport # ") + portName(), 1); break;
    case StartStep::ShowPortUsed: form().txtPortUsed->setText(QString::number(msCom1().commPort())); break;
    case StartStep::ShowBaud: form().txtBaud->setText(settings.BaudRate); break;
    case StartStep::ShowBits: form().txtBits->setText(settings.DataBits); break;
    case StartStep::ShowStopbit: form().txtStopbit->setText(settings.StopBits); break;
    case StartStep::ShowParity: form().txtParity->setText(settings.Parity); break;
    case StartStep::VerifyReady: form().setVerify(QStringLiteral("Initialization ready...")); break;
    case StartStep::LogReady: core.WriteLog(QStringLiteral("Initialization ready..."), 1); break;
    case StartStep::LogOpeningAgain: core.WriteLog(QStringLiteral("Opening for outside communication again..."), 1); break;
    case StartStep::ServerStep1:
    case StartStep::ServerStep2:
    case StartStep::ServerStep3: serverStartStep(step); break;
    }
}

} // namespace servers
