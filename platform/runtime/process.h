#pragma once
// Ending the process at once: no further cleanup, no window unload. Work
// that must not be lost (the log) is flushed by the hooks registered here.

#include <functional>

namespace runtime {

[[noreturn]] void endProcess(int exitCode = 0);

// Hooks run by endProcess() before the process ends, in registration order.
void atProcessEnd(std::function<void()> hook);

// Runs the handler from the event loop (also a nested one) each time the
// process is asked to end: SIGTERM (a shutdown, kill) or SIGHUP (the
// session's terminal went away). Needs the application object. Installs
// the signal handlers on first use.
void onTerminationRequest(std::function<void()> handler);

// Tests of procedures that would end the process replace the end with a
// throw of ProcessEnded; an empty function restores the real end.
struct ProcessEnded {
    int exitCode;
};
void setProcessEndOverride(std::function<void(int)> handler);

} // namespace runtime
