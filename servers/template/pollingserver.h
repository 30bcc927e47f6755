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

private:
    bool cycleRunning_ = false;
};

} // namespace servers
