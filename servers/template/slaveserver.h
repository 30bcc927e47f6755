#pragma once
// A server that answers an outside master: the first tick of the trigger
// timer turns the timer off and starts a loop that, for as long as the
// server runs, waits for one question, checks and answers it, raises
// NewData and refreshes the debug screen. Everything else the process does
// runs inside the loop's waits.

#include "servers/template/onlineserver.h"

namespace servers {

class SlaveServer : public OnlineServer {
public:
    using OnlineServer::OnlineServer;

    void TimerTrigger_Timer() override;
    // One pass: wait for a question and handle it, then NewData.
    void PollCycle();
    // Waits for one question; its errors go to the question's error tail.
    void CommunicationOut() override;

protected:
    // A restart inside the wait ends the pass as the time-out that caused
    // it: the decoder's time-out handling (label, log, port switch count)
    // runs once, for the new start.
    void restartedDuringWait(bool timedOut) override;

private:
    // Bytes that came while no loop listened are no question of this loop.
    void emptyInput();

    bool loopRunning_ = false;
};

} // namespace servers
