#pragma once
// Ending the process at once: no further cleanup, no window unload. Work
// that must not be lost (the log) is flushed by the hooks registered here.

#include <functional>

namespace runtime {

[[noreturn]] void endProcess(int exitCode = 0);

// Hooks run by endProcess() before the process ends, in registration order.
void atProcessEnd(std::function<void()> hook);

// Tests of procedures that would end the process replace the end with a
// throw of ProcessEnded; an empty function restores the real end.
struct ProcessEnded {
    int exitCode;
};
void setProcessEndOverride(std::function<void(int)> handler);

} // namespace runtime
