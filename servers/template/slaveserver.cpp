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
    runtime::runStatements({[this] { CommunicationIn(); }}, questionErrorTail());
}

} // namespace servers
