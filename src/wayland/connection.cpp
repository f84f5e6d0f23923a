#include "wayland/connection.hpp"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

namespace duskloom::wayland {

namespace {

bool set_in_environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

Result<Proxy<wl_display>> connect_to_environment() {
    // libwayland would fall back to "wayland-0"; a missing WAYLAND_DISPLAY means no compositor.
    if (!set_in_environment("WAYLAND_SOCKET") && !set_in_environment("WAYLAND_DISPLAY"))
        return fail("neither WAYLAND_SOCKET nor WAYLAND_DISPLAY is set");
    errno = 0;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        const int code = errno;
        const char* name = std::getenv("WAYLAND_DISPLAY");
        if (set_in_environment("WAYLAND_SOCKET"))
            return fail("cannot use the socket in WAYLAND_SOCKET: {}", errno_text(code));
        if (name[0] != '/' && !set_in_environment("XDG_RUNTIME_DIR"))
            return fail("cannot reach '{}': XDG_RUNTIME_DIR is not set", name);
        return fail("cannot connect to '{}': {}", name, errno_text(code));
    }
    return Proxy<wl_display>(display);
}

EventQueue::~EventQueue() {
    if (wrapper != nullptr)
        wl_proxy_wrapper_destroy(wrapper);
}

Result<std::unique_ptr<EventQueue>> create_event_queue(wl_display* display) {
    auto queue = std::make_unique<EventQueue>();
    queue->queue.reset(wl_display_create_queue(display));
    if (!queue->queue)
        return fail("cannot create an event queue: {}", errno_text(errno));
    queue->wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    if (queue->wrapper == nullptr)
        return fail("cannot create a display wrapper: {}", errno_text(errno));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(queue->wrapper), queue->queue.get());
    return queue;
}

std::string connection_error(wl_display* display) {
    const int code = wl_display_get_error(display);
    if (code == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t protocol_code = wl_display_get_protocol_error(display, &interface, &id);
        return fmt::format("protocol error {} on {}@{}", protocol_code,
                           interface != nullptr ? interface->name : "unknown interface", id);
    }
    if (code != 0)
        return errno_text(code);
    return errno_text(errno);
}

Result<void> roundtrip(wl_display* display, wl_event_queue* queue) {
    if (wl_display_roundtrip_queue(display, queue) < 0)
        return fail("{}", connection_error(display));
    return {};
}

Result<void> dispatch(wl_display* display, wl_event_queue* queue,
                      std::optional<std::chrono::nanoseconds> timeout, int wake_fd) {
    // The steps of wl_display_dispatch_queue, with a wait that a timeout can bound.
    if (wl_display_prepare_read_queue(display, queue) != 0) {
        if (wl_display_dispatch_queue_pending(display, queue) < 0)
            return fail("{}", connection_error(display));
        return {};
    }
    const int fd = wl_display_get_fd(display);
    while (wl_display_flush(display) < 0) {
        if (errno != EAGAIN) {
            // A broken pipe still lets the compositor's last words be read below.
            if (errno == EPIPE)
                break;
            wl_display_cancel_read(display);
            return fail("{}", connection_error(display));
        }
        // A compositor that reads nothing must not keep a stop request waiting.
        pollfd out[2] = {{fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
        if (poll(out, wake_fd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) {
            wl_display_cancel_read(display);
            return fail("{}", errno_text(errno));
        }
        if (out[1].revents != 0) {
            wl_display_cancel_read(display);
            return {};
        }
    }
    pollfd in[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    timespec wait{};
    if (timeout) {
        const auto clamped = std::max(*timeout, std::chrono::nanoseconds::zero());
        wait.tv_sec = static_cast<time_t>(clamped.count() / 1'000'000'000);
        wait.tv_nsec = static_cast<long>(clamped.count() % 1'000'000'000);
    }
    const int ready = ppoll(in, wake_fd >= 0 ? 2 : 1, timeout ? &wait : nullptr, nullptr);
    if (ready <= 0 || in[0].revents == 0) {
        const int code = errno;
        wl_display_cancel_read(display);
        if (ready < 0 && code != EINTR)
            return fail("{}", errno_text(code));
        return {};
    }
    if (wl_display_read_events(display) < 0)
        return fail("{}", connection_error(display));
    if (wl_display_dispatch_queue_pending(display, queue) < 0)
        return fail("{}", connection_error(display));
    return {};
}

bool readable(int fd) {
    if (fd < 0)
        return false;
    pollfd in{fd, POLLIN, 0};
    return poll(&in, 1, 0) > 0 && (in.revents & POLLIN) != 0;
}

void flush(wl_display* display) {
    (void)wl_display_flush(display);
}

}  // namespace duskloom::wayland
