#include "tests/harness/ptylink.h"

#include <chrono>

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

namespace {

// Writes the bytes one character time apart when a baud rate is set.
void paced(PtyPair& to, const QByteArray& bytes, int baud)
{
    if (baud <= 0) {
        to.write(bytes);
        return;
    }
    const auto character = std::chrono::nanoseconds(10'000'000'000LL / baud);
    auto due = std::chrono::steady_clock::now();
    for (const char c : bytes) {
        due += character;
        std::this_thread::sleep_until(due);
        to.write(QByteArray(1, c));
    }
}

} // namespace

void PtyLink::hangUpA()
{
    // The link's thread closes it, so no poll of its own is left on a
    // descriptor that is gone.
    hangUp_ = true;
    while (!hungUp_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void PtyLink::run()
{
    while (!stop_) {
        if (hangUp_ && !hungUp_) {
            a_.closeMaster();
            hungUp_ = true;
        }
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
                    paced(b_, bytes, baud_);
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
                paced(a_, bytes, baud_);
            }
        }
        // A hung-up end reports POLLHUP without data: do not spin on it.
        if ((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR))
            ::usleep(5000);
    }
}

} // namespace harness
