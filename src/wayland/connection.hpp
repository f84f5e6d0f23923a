// The connection to the compositor and the event-queue operations the program uses on it.
#pragma once

#include <string>

#include "base/error.hpp"
#include "wayland/connection_failure.hpp"
#include "wayland/proxy.hpp"

namespace duskloom::wayland {

// Connects to the compositor named by WAYLAND_SOCKET, else WAYLAND_DISPLAY (an absolute path or
// a name under XDG_RUNTIME_DIR). With neither set there is nothing to connect to.
Result<Proxy<wl_display>> connect_to_environment();

// A queue together with a display wrapper on it, through which new objects land on the queue.
struct EventQueue {
    Proxy<wl_event_queue> queue;
    // Not an object of its own on the wire: a client-side alias of the display.
    wl_display* wrapper = nullptr;

    EventQueue() = default;
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;
    ~EventQueue();
};
Result<std::unique_ptr<EventQueue>> create_event_queue(wl_display* display);

// wl_display.sync on `queue`, dispatching its events until the sync is done.
Result<void> roundtrip(wl_display* display, wl_event_queue* queue);

// The connection's part in the program's loop, the steps of wl_display_dispatch_queue around a
// wait that the loop does: `prepare` before the loop waits, `on_ready` as the connection's handler,
// `finish` after the wait.
class EventReader {
  public:
    EventReader(wl_display* display, wl_event_queue* queue) : display_(display), queue_(queue) {}

    int fd() const { return wl_display_get_fd(display_); }
    // Dispatches events already queued, if any: then there is nothing to wait for and the result
    // is false. Otherwise prepares a read and flushes; the connection's descriptor is then to be
    // watched for `events()`.
    Result<bool> prepare();
    // POLLIN, and POLLOUT while the compositor has not taken every request.
    short events() const;
    // The loop's handler: reads what arrived.
    void on_ready(short revents) noexcept;
    // After the wait: cancels a read that did not happen, and dispatches what was read.
    Result<void> finish();

  private:
    wl_display* display_;
    wl_event_queue* queue_;
    bool prepared_ = false;
    bool read_ = false;
    bool read_failed_ = false;
    bool output_blocked_ = false;
};

// Whether `fd` (if not -1) is readable now.
bool readable(int fd);

// Sends the buffered requests; a failure shows up in the next dispatch.
void flush(wl_display* display);

// Why the connection failed, from the Wayland library's state: the compositor went away or sent
// a protocol error (see describe_connection_failure). Every failed dispatch, flush and roundtrip
// is reported through it.
Error connection_failure(wl_display* display);

}  // namespace duskloom::wayland
