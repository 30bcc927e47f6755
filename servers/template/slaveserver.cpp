#include "servers/template/slaveserver.h"

#include "platform/runtime/process.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>

namespace servers {

void SlaveServer::TimerTrigger_Timer()
{
    form().TimerTrigger.setEnabled(false);
    // A restart, or a StartOnline after a stop, enables the trigger again
    // while the loop still runs inside its wait: that tick only turns the
    // timer off, so one loop runs at a time.
    if (loopRunning_)
        return;
    loopRunning_ = true;
    const auto done = qScopeGuard([this] { loopRunning_ = false; });
    reportErrors([this] { emptyInput(); });
    while (core.state.OnlineStarted) {
        reportErrors([this] {
            PollCycle();
            UpdateDebugScreen();
        });
    }
}

void SlaveServer::PollCycle()
{
    core.state.OnlineError = false;
    CommunicationOut();
    core.Update();
}

void SlaveServer::CommunicationOut()
{
    core.state.Section = QStringLiteral("CommunicationOut");
    runtime::runStatements({[this] {
                               if (form().msCom1.portOpen())
                                   CommunicationIn();
                               else
                                   waitWithoutPort();
                           }},
                           questionErrorTail());
}

void SlaveServer::restartedDuringWait(bool timedOut)
{
    if (!timedOut)
        return;
    QByteArray none;
    DecodeReceivedString(none, true);
}

void SlaveServer::waitWithoutPort()
{
    core.state.Section = QStringLiteral("CommunicationIn");
    OnlineWindow& w = form();
    const quint64 start = startCount();
    exchange.ReceiveBuffer.clear();
    exchange.TimedOut = false;
    w.tmrTimeout.setEnabled(true);
    while (!exchange.TimedOut && startCount() == start)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    w.tmrTimeout.setEnabled(false);
    if (startCount() != start) {
        restartedDuringWait(exchange.TimedOut);
        return;
    }
    QByteArray none;
    DecodeReceivedString(none, true);
}

void SlaveServer::emptyInput()
{
    serial::SerialPort& port = form().msCom1;
    if (port.portOpen() && port.inBufferCount() > 0) {
        port.setInputLen(0);
        port.input();
    }
}

} // namespace servers
