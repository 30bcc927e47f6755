/*
 * Ends the process at once after running registered hooks, and turns SIGTERM and SIGHUP into a
 * call made from the event loop. The signal handler only writes a byte to a non-blocking pipe; a
 * socket notifier on its read end drains it and runs the current termination handler.
 * Function-local statics hold the hooks, the test override and the handler, so each exists before
 * its first use.
 */
#include "platform/runtime/process.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace runtime {

namespace {

std::vector<std::function<void()>>& hooks()
{
    static std::vector<std::function<void()>> h;
    return h;
}

std::function<void(int)>& endOverride()
{
    static std::function<void(int)> f;
    return f;
}

// The signal handler only writes a byte; the event loop reads it.
int signalPipe[2] = {-1, -1};

void noteSignal(int)
{
    // write may change errno, and the code the signal interrupted may still be reading it.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

std::function<void()>& terminationHandler()
{
    static std::function<void()> handler;
    return handler;
}

} // namespace

void onTerminationRequest(std::function<void()> handler)
{
    terminationHandler() = std::move(handler);
    // Only the first call sets things up; a later call just replaces the handler the notifier
    // already calls.
    if (signalPipe[0] >= 0)
        return;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char bytes[16];
        // Several signals may have queued bytes before the loop got here; all are read, and the
        // handler runs once.
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (terminationHandler())
            terminationHandler()();
    });
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

void atProcessEnd(std::function<void()> hook)
{
    hooks().push_back(std::move(hook));
}

void setProcessEndOverride(std::function<void(int)> handler)
{
    endOverride() = std::move(handler);
}

void endProcess(int exitCode)
{
    if (endOverride()) {
        endOverride()(exitCode);
        // The throw keeps the noreturn promise when the override returns.
        throw ProcessEnded{exitCode};
    }
    for (auto& hook : hooks())
        hook();
    std::fflush(nullptr);
    ::_exit(exitCode);
}

} // namespace runtime
