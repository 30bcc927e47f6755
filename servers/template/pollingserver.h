#pragma once
// A server that polls its outside system: every tick of the trigger timer
// runs one poll cycle (every read question with its reply, then every write
// frame, the level rates and NewData) and refreshes the debug screen.

#include "servers/template/onlineserver.h"

namespace servers {

class PollingServer : public OnlineServer {
public:
    using OnlineServer::OnlineServer;

    void TimerTrigger_Timer() override;
    void PollCycle();

    // Marks every row of a refused request in error: the text, then the
    // row's tag and code.
    void MarkSeveralTankError(int32_t firstRow, int32_t rowCount, const QString& text);
    // Marks one row in error (a server that marks rows supplies it).
    virtual void Tankerrors(int32_t /*row*/, const QString& /*text*/) {}

private:
    bool cycleRunning_ = false;
};

} // namespace servers
