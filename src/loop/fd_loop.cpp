#include "loop/fd_loop.hpp"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace duskloom::loop {

void FdLoop::add(int fd, short events, Handler handler) {
    for (Source& source : sources_)
        if (source.fd == fd && !source.removed) {
            source.events = events;
            source.handler = std::move(handler);
            return;
        }
    sources_.push_back(Source{fd, events, std::move(handler)});
}

void FdLoop::set_events(int fd, short events) {
    for (Source& source : sources_)
        if (source.fd == fd && !source.removed)
            source.events = events;
}

void FdLoop::remove(int fd) {
    // Marked only: a wait may be running the handlers; the entry goes after it.
    for (Source& source : sources_)
        if (source.fd == fd)
            source.removed = true;
}

Result<void> FdLoop::wait(std::optional<std::chrono::nanoseconds> timeout) {
    std::erase_if(sources_, [](const Source& source) { return source.removed; });
    polled_.clear();
    for (const Source& source : sources_)
        polled_.push_back(pollfd{source.fd, source.events, 0});

    timespec limit{};
    if (timeout) {
        const auto clamped = std::max(*timeout, std::chrono::nanoseconds::zero());
        limit.tv_sec = static_cast<time_t>(clamped.count() / 1'000'000'000);
        limit.tv_nsec = static_cast<long>(clamped.count() % 1'000'000'000);
    }
    const int ready = ppoll(polled_.data(), polled_.size(), timeout ? &limit : nullptr, nullptr);
    if (ready < 0) {
        if (errno == EINTR)
            return {};
        return fail("{}", errno_text(errno));
    }
    // A handler may add sources; those added now are not in this wait.
    const std::size_t count = polled_.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (polled_[i].revents == 0 || sources_[i].removed)
            continue;
        // A copy: the handler may replace or add sources, which moves the vector.
        Handler handler = sources_[i].handler;
        handler(polled_[i].revents);
    }
    return {};
}

}  // namespace duskloom::loop
