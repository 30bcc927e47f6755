#pragma once
// A simulated system's protocol without a line: configured by control
// lines, fed frames as from the line, and what it would send taken back.

#include "tools/simkit/line.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace simtest {

template <typename Protocol>
class ProtocolFixture : public ::testing::Test {
protected:
    explicit ProtocolFixture(std::initializer_list<const char*> configuration)
        : sim(now)
    {
        for (const char* line : configuration)
            EXPECT_EQ(sim.command(line, now), "ok") << line;
    }

    // What the simulator queues for one frame from the server.
    std::string exchange(const std::string& frame)
    {
        simkit::Output out(0, 0);
        sim.received(frame, now, out);
        return out.queued();
    }

    const simkit::Clock::time_point now = simkit::Clock::now();
    Protocol sim;
};

} // namespace simtest
