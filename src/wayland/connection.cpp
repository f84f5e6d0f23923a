#include "wayland/connection.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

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

Error connection_failure(wl_display* display) {
    const int saved = errno;
    ConnectionFailure failure;
    failure.error_number = wl_display_get_error(display);
    if (failure.error_number == 0)
        failure.error_number = saved;
    if (failure.error_number == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
        failure.protocol = ProtocolError{
            .interface = interface != nullptr ? interface->name : "",
            .object_id = id,
            .code = code,
        };
    }
    return describe_connection_failure(failure);
}

Result<void> roundtrip(wl_display* display, wl_event_queue* queue) {
    if (wl_display_roundtrip_queue(display, queue) < 0)
        return std::unexpected(connection_failure(display));
    return {};
}

Result<bool> EventReader::prepare() {
    if (wl_display_prepare_read_queue(display_, queue_) != 0) {
        if (wl_display_dispatch_queue_pending(display_, queue_) < 0)
            return std::unexpected(connection_failure(display_));
        return false;
    }
    prepared_ = true;
    read_ = false;
    read_failed_ = false;
    output_blocked_ = false;
    if (wl_display_flush(display_) < 0) {
        // A compositor that reads nothing yet is waited for beside everything else; a broken
        // pipe still lets the compositor's last words be read.
        if (errno == EAGAIN) {
            output_blocked_ = true;
        } else if (errno != EPIPE) {
            Error why = connection_failure(display_);
            wl_display_cancel_read(display_);
            prepared_ = false;
            return std::unexpected(std::move(why));
        }
    }
    return true;
}

short EventReader::events() const {
    return static_cast<short>(POLLIN | (output_blocked_ ? POLLOUT : 0));
}

void EventReader::on_ready(short revents) noexcept {
    if (!prepared_ || (revents & (POLLIN | POLLHUP | POLLERR)) == 0)
        return;
    prepared_ = false;
    read_ = true;
    read_failed_ = wl_display_read_events(display_) < 0;
}

Result<void> EventReader::finish() {
    if (prepared_) {
        wl_display_cancel_read(display_);
        prepared_ = false;
    }
    if (read_failed_)
        return std::unexpected(connection_failure(display_));
    if (read_ && wl_display_dispatch_queue_pending(display_, queue_) < 0)
        return std::unexpected(connection_failure(display_));
    read_ = false;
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
