// The program's one wait: a poll over file descriptors, each with the handler that is told when
// it is ready (the compositor's connection, the stop signals, the frame-rate timer, work finished
// on another thread). Handlers only record what happened and never throw; the program acts on it
// after `wait` returns. The loop itself knows nothing of what the descriptors are.
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "base/error.hpp"

namespace duskloom::loop {

class FdLoop {
  public:
    // Told the poll events that came (POLLIN, POLLOUT, POLLHUP, ...).
    using Handler = std::function<void(short revents)>;

    // Watches `fd` for `events`; a descriptor already watched gets the new events and handler.
    void add(int fd, short events, Handler handler);
    // What `fd` is watched for from the next wait on.
    void set_events(int fd, short events);
    // Stops watching `fd`; also from inside a handler.
    void remove(int fd);

    // Waits until a descriptor is ready or `timeout` has passed (none: no limit), then runs the
    // handlers of the ready ones in the order they were added. A signal that interrupts the wait
    // is no error.
    Result<void> wait(std::optional<std::chrono::nanoseconds> timeout = std::nullopt);

  private:
    struct Source {
        int fd;
        short events;
        Handler handler;
        bool removed = false;
    };
    std::vector<Source> sources_;
    // What each wait polls, in the order of `sources_`; kept, so that a wait allocates nothing.
    std::vector<pollfd> polled_;
};

}  // namespace duskloom::loop
