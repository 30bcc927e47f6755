// dcpoll_sim: a Norcontrol DC2000-C20 automation system on a serial line,
// standing in for it in the demo and the end-to-end tests. It answers read
// questions with moving tank values, request 28's record of trim and list
// and OFFSCAN tanks, takes write frames without answering them, counts the
// frames it cannot take, and spoils its replies on command.
#include "tools/dcpoll_sim/simulation.h"

int main(int argc, char** argv)
{
    const auto now = dcpollsim::Clock::now();
    dcpollsim::Dc2000 dc2000(now);
    return simkit::textSimulatorMain(
        argc, argv, "dcpoll_sim",
        "A DC2000 on a pseudo-terminal: answers \"$\" read questions, records write frames.\n"
        "Targets of faults: * , a request number (22) or a request and first tank (22/1).\n",
        dcpollsim::Dc2000::usage, dc2000, now);
}
