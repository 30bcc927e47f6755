// tankscan_sim: a Saab tank gauging system on a serial line, standing in for
// it in the demo and the end-to-end tests. It answers V, A and M block
// questions and the ship question with moving values, "*" and "E" fields,
// takes write blocks without answering them, counts the frames it cannot
// take, and spoils its replies on command.
#include "tools/tankscan_sim/simulation.h"

int main(int argc, char** argv)
{
    const auto now = tankscansim::Clock::now();
    tankscansim::Saab saab(now);
    return simkit::textSimulatorMain(
        argc, argv, "tankscan_sim",
        "A Saab tank gauging system on a pseudo-terminal: answers block questions, records write blocks.\n"
        "Targets of faults: *, a block definition (VA, SD) or a definition and first position (VA/1).\n",
        tankscansim::Saab::usage, saab, now);
}
