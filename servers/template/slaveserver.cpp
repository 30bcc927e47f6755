#include "servers/template/slaveserver.h"

#include "platform/runtime/process.h"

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
    while (core.state.OnlineStarted) {
        // An error that escapes a pass is reported; it never ends the server.
        try {
            PollCycle();
            UpdateDebugScreen();
        } catch (const runtime::ProcessEnded&) {
            loopRunning_ = false;
            throw;
        } catch (...) {
            reportUncaught();
        }
    }
    loopRunning_ = false;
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
    runtime::runStatements({[this] { CommunicationIn(); }}, questionErrorTail());
}

} // namespace servers
