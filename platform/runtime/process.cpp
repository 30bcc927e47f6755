#include "platform/runtime/process.h"

#include <cstdio>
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

} // namespace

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
        throw ProcessEnded{exitCode};
    }
    for (auto& hook : hooks())
        hook();
    std::fflush(nullptr);
    ::_exit(exitCode);
}

} // namespace runtime
