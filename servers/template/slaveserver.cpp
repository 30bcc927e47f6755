#include "servers/template/slaveserver.h"

#include "platform/runtime/process.h"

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
    // A restart inside the loop that left the line closed (refused settings,
    // a settings file it could not read) ends it until a start with good
    // settings.
    while (core.state.OnlineStarted && !lineKeptClosed()) {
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
    // A wait for a question sends nothing: a time-out of it opens a port
    // that was lost, whatever the last reply met.
    exchange.portTried = false;
    // On a closed port (a failed port switch or start) the wait ends at the
    // time-out, so the loop never spins and the count, switch and restart
    // still work.
    runtime::runStatements({[this] { CommunicationIn(); }}, questionErrorTail());
}

void SlaveServer::restartedDuringWait(bool timedOut)
{
    if (!timedOut)
        return;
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
