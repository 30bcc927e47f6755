#pragma once
// A simulator (SIM_PROGRAM of the including test) as the far end of a line
// that only carries write frames: it has the value once its control channel
// answers `command` with a text holding `written`.

#include "tests/harness/lost_line.h"
#include "tests/tools/sim_process.h"

#include <memory>
#include <string>
#include <utility>

namespace harness {

class SimulatorPeer : public WritePeer {
public:
    // The simulator serving `device`; null when it could not start.
    static std::unique_ptr<WritePeer> on(const QString& device, std::string command, std::string written)
    {
        auto peer = std::unique_ptr<SimulatorPeer>(new SimulatorPeer(device, std::move(command), std::move(written)));
        if (peer->sim_.path().isEmpty())
            return nullptr;
        return peer;
    }

    bool hasValue() override { return sim_.command(command_).find(written_) != std::string::npos; }

private:
    SimulatorPeer(const QString& device, std::string command, std::string written)
        : sim_({QStringLiteral("--device"), device})
        , command_(std::move(command))
        , written_(std::move(written))
    {
    }

    simtest::Simulator sim_;
    std::string command_;
    std::string written_;
};

} // namespace harness
