#pragma once
// The statements of a server's start-up, held as data: each server lists the
// steps of its CommunicationInitialize in its own order, and the template
// runs them one by one under the start-up's error tail (each step is one
// statement: a failed step is retried, skipped or ends the start-up as the
// error reporter says). Steps that only one server has are its own
// (ServerStep1 to ServerStep3, run by the server's serverStartStep).

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace servers {

enum class StartStep : uint8_t {
    MarkStarted,           // OnlineStarted := True
    ClosePortIfOpen,       // a port left open by a stop or an error is closed first
    OpenLog,
    LogClosingForOutside,  // "Closing for outside communication!" (0)
    LogInitializing,       // "*****Initializing....*****" (1)
    LogOnlineVersion,      // "Online version x.y.z" (0)
    LogExeVersion,         // "<exe> version x.y.z" (0)
    LogStartingTitle,      // "Starting <title> online program" (1)
    LogStartingFixed,      // "Starting online program" (1)
    ResetTimeoutCount,
    ResetSwitchCount,
    ResetAlternatePort,    // -1: no second port unless the settings name one
    ResetErrorsBeforeSwitch,
    ReadSettings,
    ReadSDfile,
    CreateTanks,
    CreateCompIDIndex,
    SaveDebugLevel,        // the configured level, back after the start phase
    ForceDebugLevel3,
    TakeStartTime,
    ClearDebugRestored,
    ShowWindow,            // visible as ShowDebugScreen says
    CaptionWithRevision,   // "<exe> (x.y.z) debug screen" when shown
    CaptionWithoutRevision, // "<exe> (x.y) debug screen" when shown
    SetTriggerInterval,
    EnableTrigger,
    SetTimeoutInterval,
    SetPortNumber,
    SetPortSettings,
    SetInputLen,
    SetupGrid,
    LogUsingPort,
    LogPortSettings,
    LogTimeoutInterval,
    LogTriggerInterval,
    LogDebugLevel,
    LogFinished,           // "*****Finished initializing....*****"
    OpenPort,
    LogOpeningPort,        // "Opening comport # n"
    ShowPortUsed,
    ShowBaud,
    ShowBits,
    ShowStopbit,
    ShowParity,
    VerifyReady,           // lblVerify "Initialization ready..."
    LogReady,              // "Initialization ready..." (1)
    LogOpeningAgain,       // "Opening for outside communication again..." (1)
    ServerStep1,
    ServerStep2,
    ServerStep3,
};

using StartPlan = std::span<const StartStep>;

// A plan made of runs of steps, in order.
template <std::size_t... N>
constexpr std::array<StartStep, (N + ...)> joinSteps(const std::array<StartStep, N>&... runs)
{
    std::array<StartStep, (N + ...)> plan{};
    std::size_t at = 0;
    ((std::copy(runs.begin(), runs.end(), plan.begin() + at), at += N), ...);
    return plan;
}

// Runs that the servers' plans share.
namespace steps {
// The start of the Modbus servers: mark, log, counters, settings and tables.
inline constexpr std::array<StartStep, 14> ModbusHead{
    StartStep::MarkStarted,          StartStep::ClosePortIfOpen,    StartStep::OpenLog,
    StartStep::LogClosingForOutside, StartStep::LogInitializing,    StartStep::LogOnlineVersion,
    StartStep::LogStartingTitle,     StartStep::ResetTimeoutCount,  StartStep::ResetSwitchCount,
    StartStep::ResetAlternatePort,   StartStep::ResetErrorsBeforeSwitch, StartStep::ReadSettings,
    StartStep::ReadSDfile,           StartStep::CreateTanks,
};
// After the tables: the CompID index, the debug level held at 3 for the
// start phase, the window shown as the settings say.
inline constexpr std::array<StartStep, 7> StartPhase{
    StartStep::CreateCompIDIndex, StartStep::SaveDebugLevel, StartStep::ForceDebugLevel3, StartStep::TakeStartTime,
    StartStep::ClearDebugRestored, StartStep::ShowWindow, StartStep::CaptionWithRevision,
};
// The port's number, settings and input length.
inline constexpr std::array<StartStep, 3> PortSetup{StartStep::SetPortNumber, StartStep::SetPortSettings,
                                                    StartStep::SetInputLen};
// The settings logged, the port opened.
inline constexpr std::array<StartStep, 8> PortOpening{
    StartStep::LogUsingPort,  StartStep::LogPortSettings, StartStep::LogTimeoutInterval, StartStep::LogTriggerInterval,
    StartStep::LogDebugLevel, StartStep::LogFinished,     StartStep::OpenPort,           StartStep::LogOpeningPort,
};
// The port in use shown in the window.
inline constexpr std::array<StartStep, 5> ShowPort{StartStep::ShowPortUsed, StartStep::ShowBaud, StartStep::ShowBits,
                                                   StartStep::ShowStopbit, StartStep::ShowParity};
// The timers, the port configured, the grid, the settings logged, the port opened.
inline constexpr auto TimersAndPort = joinSteps(
    std::array{StartStep::SetTriggerInterval, StartStep::EnableTrigger, StartStep::SetTimeoutInterval}, PortSetup,
    std::array{StartStep::SetupGrid}, PortOpening);
} // namespace steps

} // namespace servers
