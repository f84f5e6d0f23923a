#include "app/main_loop.hpp"

#include <poll.h>

#include "log/log.hpp"

namespace duskloom::app {

MainLoop::MainLoop(int stop_fd) : stop_fd_(stop_fd) {
    if (stop_fd_ >= 0)
        fds_.add(stop_fd_, POLLIN, [this](short) { stop_ = true; });
}

MainLoop::~MainLoop() = default;

void MainLoop::watch_connection(wl_display* display, wl_event_queue* queue) {
    reader_.emplace(display, queue);
    fds_.add(reader_->fd(), POLLIN, [this](short revents) { reader_->on_ready(revents); });
}

Result<void> MainLoop::turn(std::optional<std::chrono::nanoseconds> timeout) {
    if (!reader_)
        return fds_.wait(timeout);
    auto prepared = reader_->prepare();
    if (!prepared)
        return std::unexpected(std::move(prepared.error()));
    if (!*prepared)
        return {};
    fds_.set_events(reader_->fd(), reader_->events());
    auto waited = fds_.wait(timeout);
    auto finished = reader_->finish();
    if (!waited)
        return waited;
    return finished;
}

bool MainLoop::stop_requested() {
    if (!stop_)
        return false;
    if (!stop_said_) {
        log::info(log::wayland, "asked to stop");
        stop_said_ = true;
    }
    return true;
}

}  // namespace duskloom::app
