// The program's one loop: every wait (the compositor's connection, the stop signals, checks and
// compiles on their way, the reload's watching, frames the GPU finishes) is a descriptor of one
// poll. Handlers record; the program acts after each turn. A turn never waits longer than the
// time to the next capped frame.
#pragma once

#include <chrono>
#include <optional>

#include "base/error.hpp"
#include "loop/fd_loop.hpp"
#include "wayland/connection.hpp"

namespace duskloom::app {

class MainLoop {
  public:
    // `stop_fd` (-1: none) becomes readable when the program is asked to stop.
    explicit MainLoop(int stop_fd);
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;
    ~MainLoop();

    // From now on the loop reads and dispatches the compositor's events on `queue`.
    void watch_connection(wl_display* display, wl_event_queue* queue);

    // Waits for whatever comes first, or `timeout` (none: no limit), and dispatches the
    // compositor's events. Events already queued are dispatched without waiting.
    Result<void> turn(std::optional<std::chrono::nanoseconds> timeout = std::nullopt);

    // Whether the program was asked to stop (said once, in the log).
    bool stop_requested();

    // The descriptors the loop waits on, for more of them.
    loop::FdLoop& fds() { return fds_; }

  private:
    loop::FdLoop fds_;
    std::optional<wayland::EventReader> reader_;
    int stop_fd_;
    bool stop_ = false;
    bool stop_said_ = false;
};

}  // namespace duskloom::app
