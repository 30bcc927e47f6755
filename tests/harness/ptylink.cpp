#include "tests/harness/ptylink.h"

#include <poll.h>
#include <unistd.h>

namespace harness {

PtyLink::PtyLink()
    : thread_([this] { run(); })
{
}

PtyLink::~PtyLink()
{
    stop_ = true;
    thread_.join();
}

void PtyLink::setAnswerFilter(std::function<QByteArray(const QByteArray&)> filter)
{
    std::lock_guard<std::mutex> lock(mutex_);
    filter_ = std::move(filter);
}

QByteArray PtyLink::sentByA()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

void PtyLink::run()
{
    while (!stop_) {
        pollfd fds[2] = {{a_.masterFd(), POLLIN, 0}, {b_.masterFd(), POLLIN, 0}};
        if (::poll(fds, 2, 20) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const QByteArray bytes = a_.readAvailable();
            if (!bytes.isEmpty()) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    sent_ += bytes;
                }
                if (!silent_)
                    b_.write(bytes);
            }
        }
        if (fds[1].revents & POLLIN) {
            QByteArray bytes = b_.readAvailable();
            if (!bytes.isEmpty()) {
                std::function<QByteArray(const QByteArray&)> filter;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    filter = filter_;
                }
                if (filter)
                    bytes = filter(bytes);
                a_.write(bytes);
            }
        }
        // A hung-up end reports POLLHUP without data: do not spin on it.
        if ((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR))
            ::usleep(5000);
    }
}

} // namespace harness
