// The connection to the compositor and the event-queue operations the program uses on it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "error.hpp"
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

// Dispatches the events already queued; if there were none, flushes, waits for the compositor
// and dispatches what arrived. With a timeout the wait ends after it even if nothing came; it
// also ends when `wake_fd` (if not -1) becomes readable.
Result<void> dispatch(wl_display* display, wl_event_queue* queue,
                      std::optional<std::chrono::nanoseconds> timeout = std::nullopt,
                      int wake_fd = -1);

// Whether `fd` (if not -1) is readable now.
bool readable(int fd);

// Sends the buffered requests; a failure shows up in the next dispatch.
void flush(wl_display* display);

// The Wayland layer's own description of why the connection failed.
std::string connection_error(wl_display* display);

}  // namespace duskloom::wayland
