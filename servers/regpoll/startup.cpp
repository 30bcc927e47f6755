#include "servers/regpoll/regpoll.h"

namespace regpoll {

using servers::StartStep;

namespace {

// Modbus RTU: 17 settings, hex frames with a CRC, a reply ended by quiet,
// pauses in the core's wait (the profile's defaults).
const servers::ServerProfile Profile{.settingsFile = QStringLiteral("regpoll.ini"), .presetShipValues = true};

// Start and restart, in order. The window is loaded by its first use, when
// the question lists are written (ReadSDfile builds them).
constexpr auto StartSteps = servers::joinSteps(
    servers::steps::ModbusHead, servers::steps::StartPhase, servers::steps::TimersAndPort, servers::steps::ShowPort,
    std::array{StartStep::VerifyReady, StartStep::LogOpeningAgain});

} // namespace

RegpollServer::RegpollServer()
    : PollingServer(core::gaugewayIdentity(QStringLiteral("REGPOLL")), Profile)
{
}

servers::StartPlan RegpollServer::startPlan() const
{
    return StartSteps;
}

} // namespace regpoll
