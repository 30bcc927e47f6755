#include "servers/template/pollingserver.h"

#include "platform/runtime/numbers.h"
#include "platform/runtime/process.h"
#include "platform/runtime/steps.h"
#include "platform/runtime/wait.h"
#include "servers/template/bytes.h"

#include <QLineEdit>
#include <QTime>

namespace servers {

PollingServer::PollingServer(core::Identity identity, OnlineWindow::Options windowOptions)
    : core(std::move(identity), this)
    , clock([] { return static_cast<float>(QTime::currentTime().msecsSinceStartOfDay()) / 1000.0f; })
    , windowOptions_(windowOptions)
{
}

PollingServer::~PollingServer() = default;

OnlineWindow& PollingServer::form()
{
    if (!form_) {
        form_ = std::make_unique<OnlineWindow>(windowOptions_);
        form_->TimerTrigger.onTick([this] { TimerTrigger_Timer(); });
        form_->tmrTimeout.onTick([this] { tmrTimeout_Timer(); });
        form_->onQueryUnload([this] {
            closingLines();
            core.CloseLogFile();
            form_->removeTrayIcon();
            core.endProcess();
        });
    }
    return *form_;
}

void PollingServer::HandleStopOnline()
{
    core.state.Section = QStringLiteral("HandleStopOnline");
    core.WriteLog(stopText(), 3);
}

void PollingServer::setTriggerEnabled(bool enabled)
{
    form().TimerTrigger.setEnabled(enabled);
}

serial::SerialPort& PollingServer::msCom1()
{
    return form().msCom1;
}

bool PollingServer::unloadWindow()
{
    if (!form_)
        return false;
    form_->close(); // the unload handler ends the process
    return true;
}

void PollingServer::closingLines()
{
    core.WriteLog(QStringLiteral("Closing comport # ") + QString::number(form().msCom1.commPort()), 1);
    core.WriteLog(QStringLiteral("Closing online program"), 1);
}

void PollingServer::reportUncaught()
{
    try {
        core.ErrorHandler(runtime::toError(std::current_exception()));
    } catch (const runtime::ProcessEnded&) {
        throw;
    } catch (...) {
        // The reporter itself failed: nothing more can be said about it.
    }
}

void PollingServer::TimerTrigger_Timer()
{
    // A tick that falls due while a cycle runs (inside its waits) is
    // skipped: the exchange state carries one cycle at a time.
    if (cycleRunning_)
        return;
    cycleRunning_ = true;
    // An error that escapes a cycle is reported; it never ends the server.
    try {
        PollCycle();
    } catch (const runtime::ProcessEnded&) {
        cycleRunning_ = false;
        throw;
    } catch (...) {
        reportUncaught();
    }
    try {
        UpdateDebugScreen();
        if (!st.DebugLevelRestored) {
            float elapsed = clock() - st.StartTime;
            if (elapsed < -0.01f)
                elapsed += 86400.0f;
            if (elapsed > 180.0f) {
                core.state.DebugLevel = runtime::toInt16(st.SavedDebugLevel);
                core.WriteLog(QStringLiteral("Debug level ") + QString::number(core.state.DebugLevel), 1);
                st.DebugLevelRestored = true;
            }
        }
    } catch (const runtime::ProcessEnded&) {
        cycleRunning_ = false;
        throw;
    } catch (...) {
        reportUncaught();
    }
    cycleRunning_ = false;
}

void PollingServer::PollCycle()
{
    core.state.OnlineError = false;
    // A start-up that runs inside this cycle (the restart after too many
    // time-outs, or a client's StopOnline and StartOnline during a wait)
    // rebuilds every table: the rest of this cycle's questions belong to
    // the old tables and are dropped.
    const quint64 start = starts_;
    auto emptyInput = [this] {
        serial::SerialPort& port = form().msCom1;
        if (port.portOpen()) // nothing waits in a closed port
            port.setInBufferCount(0);
    };

    int16_t bound = st.QueryCount;
    for (st.CurrentQuery = 1; st.CurrentQuery <= bound && starts_ == start;
         st.CurrentQuery = runtime::checkedInt16(static_cast<long long>(st.CurrentQuery) + 1)) {
        emptyInput();
        CommunicationOut();
    }
    bound = st.QueryCount;
    for (st.CurrentQuery = 1; st.CurrentQuery <= bound && starts_ == start;
         st.CurrentQuery = runtime::checkedInt16(static_cast<long long>(st.CurrentQuery) + 1)) {
        emptyInput();
        CommunicationSend();
    }
    core.CalcAllLevelRates();
    core.Update();
}

void PollingServer::CommunicationIn()
{
    core.state.Section = QStringLiteral("CommunicationIn");
    OnlineWindow& w = form();
    serial::SerialPort& port = w.msCom1;
    const quint64 start = starts_;
    st.ReceiveBuffer.clear();
    bool data = false;
    st.TimedOut = false;
    w.tmrTimeout.setEnabled(true);
    for (;;) {
        runtime::doEvents();
        const int32_t waiting = port.inBufferCount();
        if (waiting != 0) {
            port.setInputLen(runtime::toInt16(waiting));
            st.ReceiveBuffer += port.input();
            data = true;
        }
        if (data) {
            SleepWait(25); // the reply is complete after 25 ms without a byte
        } else if (runtime::waitReadable(port.descriptor(), 25) && port.inBufferCount() == 0) {
            // Woken without bytes: the far end hung up. Pause all the same.
            SleepWait(25);
        }
        if ((port.inBufferCount() == 0 && data) || st.TimedOut)
            break;
    }
    w.tmrTimeout.setEnabled(false);
    const QString hex = StringToHex(st.ReceiveBuffer);
    w.txtReply->setText(hex);
    runtime::doEvents();
    core.WriteLog(QStringLiteral("Recieved :") + hex, 3);
    if (starts_ != start)
        return; // the tables were rebuilt while waiting: the reply belongs to none of them
    QByteArray reply = st.ReceiveBuffer;
    DecodeReceivedString(reply, st.TimedOut);
}

void PollingServer::SleepWait(int32_t milliseconds)
{
    core.Wait(milliseconds);
}

void PollingServer::tmrTimeout_Timer()
{
    try {
        OnlineWindow& w = form();
        st.TimedOut = true;
        st.TimeoutCount = runtime::checkedInt16(static_cast<long long>(st.TimeoutCount) + 1);
        w.tmrTimeout.setEnabled(false);
        w.setVerify(QStringLiteral("Did NOT recieve response!"));
        core.WriteLog(QStringLiteral("TIMEOUT #") + QString::number(st.TimeoutCount) + QStringLiteral(" was triggered, by: ")
                          + core.state.Section,
                      1);
        core.state.OnlineError = true;
        core.state.OnlineErrorDescription = QStringLiteral("TimeOut on the Com Port ") + QString::number(w.msCom1.commPort());
        // A stopped server stays stopped: a late time-out does not start it again.
        if (st.TimeoutCount > 50 && core.state.OnlineStarted) {
            w.TimerTrigger.setEnabled(false);
            core.WriteLog(QStringLiteral("MAXIMUM NUMBER OF TIMEOUTS EXCEEDED (Value set to ")
                              + QString::number(st.TimeoutCount) + QStringLiteral(")") + core::Core::logContinuation()
                              + QStringLiteral("WILL RESTART..."),
                          1);
            // A port that is already closed must not keep the restart from running.
            if (w.msCom1.portOpen())
                w.msCom1.setPortOpen(false);
            CommunicationInitialize();
        }
    } catch (const runtime::ProcessEnded&) {
        throw;
    } catch (...) {
        reportUncaught();
    }
}

void PollingServer::SwitchCommPort()
{
    core.state.Section = QStringLiteral("SwitchCommPort");
    st.SwitchCount = runtime::checkedInt16(static_cast<long long>(st.SwitchCount) + 1);
    if (st.SwitchCount < st.ErrorsBeforeSwitch)
        return;
    st.SwitchCount = 0;
    if (st.AlternateComPort == -1)
        return;
    OnlineWindow& w = form();
    w.msCom1.setPortOpen(false);
    if (w.msCom1.commPort() == runtime::textToInt16(st.ComPort))
        w.msCom1.setCommPort(st.AlternateComPort);
    else
        w.msCom1.setCommPort(runtime::textToInt16(st.ComPort));
    w.msCom1.setPortOpen(true);
    core.WriteLog(QStringLiteral("Using Comport ") + QString::number(w.msCom1.commPort()), 1);
    core.WriteLog(QStringLiteral("Opening comport # ") + QString::number(w.msCom1.commPort()), 1);
    w.txtPortUsed->setText(QString::number(w.msCom1.commPort()));
}

} // namespace servers
