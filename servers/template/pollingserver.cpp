#include "servers/template/pollingserver.h"

#include "platform/runtime/numbers.h"
#include "platform/runtime/process.h"

#include <QScopeGuard>

namespace servers {

void PollingServer::TimerTrigger_Timer()
{
    // A tick that falls due while a cycle runs (inside its waits) is
    // skipped: the exchange state carries one cycle at a time.
    if (cycleRunning_)
        return;
    cycleRunning_ = true;
    const auto done = qScopeGuard([this] { cycleRunning_ = false; });
    reportErrors([this] { PollCycle(); });
    reportErrors([this] {
        UpdateDebugScreen();
        // Where the pause timer ends the start phase, a server that never
        // pauses ends it here, so the configured level still comes back.
        if (profile.pause == PauseKind::CoreWait || settings.SleepTime <= 0)
            endStartPhaseIfDue();
    });
}

void PollingServer::PollCycle()
{
    core.state.OnlineError = false;
    // A start-up that runs inside this cycle (the restart after too many
    // time-outs, or a client's StopOnline and StartOnline during a wait)
    // rebuilds every table: the rest of this cycle's questions belong to
    // the old tables and are dropped.
    const quint64 start = startCount();
    auto emptyInput = [this] {
        serial::SerialPort& port = form().msCom1;
        if (port.portOpen()) // nothing waits in a closed port
            port.setInBufferCount(0);
    };
    auto eachQuery = [&](void (OnlineServer::*handle)()) {
        const int16_t bound = questions.QueryCount;
        for (exchange.CurrentQuery = 1; exchange.CurrentQuery <= bound && startCount() == start;
             exchange.CurrentQuery = runtime::checkedInt16(static_cast<long long>(exchange.CurrentQuery) + 1)) {
            emptyInput();
            (this->*handle)();
        }
    };
    eachQuery(&OnlineServer::CommunicationOut);
    eachQuery(&OnlineServer::CommunicationSend);
    if (profile.clearInputAfterWrites)
        emptyInput();
    core.CalcAllLevelRates();
    core.Update();
}

void PollingServer::MarkSeveralTankError(int32_t firstRow, int32_t rowCount, const QString& text)
{
    core.state.Section = QStringLiteral("MarkSeveralTankError");
    for (int32_t i = 0; i < rowCount; ++i)
        Tankerrors(firstRow + i, text);
}

} // namespace servers
