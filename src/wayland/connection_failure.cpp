#include "wayland/connection_failure.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

namespace duskloom::wayland {

namespace {

struct KnownError {
    std::string_view interface;
    std::uint32_t code;
    std::string_view meaning;
};

// The error enums of the interfaces the program binds or creates objects of.
constexpr std::array known_errors = {
    KnownError{"wl_display", 0, "invalid_object: the compositor could not find an object"},
    KnownError{"wl_display", 1, "invalid_method: a request that does not exist or is malformed"},
    KnownError{"wl_display", 2, "no_memory: the compositor is out of memory"},
    KnownError{"wl_display", 3, "implementation: an error in the compositor itself"},
    KnownError{"wl_shm", 0, "invalid_format: the buffer's pixel format is not known"},
    KnownError{"wl_shm", 1, "invalid_stride: a pool or buffer of an invalid size or stride"},
    KnownError{"wl_shm", 2, "invalid_fd: the shared memory could not be mapped"},
    KnownError{"wl_surface", 0, "invalid_scale: the buffer scale is invalid"},
    KnownError{"wl_surface", 1, "invalid_transform: the buffer transform is invalid"},
    KnownError{"wl_surface", 2, "invalid_size: the buffer's size is invalid"},
    KnownError{"wl_surface", 3, "invalid_offset: the buffer's offset is invalid"},
    KnownError{"wl_surface", 4, "defunct_role_object: the surface's role object was destroyed"},
    KnownError{"zwlr_layer_shell_v1", 0, "role: the surface already has another role"},
    KnownError{"zwlr_layer_shell_v1", 1, "invalid_layer: the layer is invalid"},
    KnownError{"zwlr_layer_shell_v1", 2,
               "already_constructed: the surface had a buffer attached or committed"},
    KnownError{"zwlr_layer_surface_v1", 0, "invalid_surface_state: the surface's state is invalid"},
    KnownError{"zwlr_layer_surface_v1", 1, "invalid_size: the size is invalid"},
    KnownError{"zwlr_layer_surface_v1", 2, "invalid_anchor: the anchors are invalid"},
    KnownError{"zwlr_layer_surface_v1", 3,
               "invalid_keyboard_interactivity: the keyboard interactivity is invalid"},
    KnownError{"wp_viewporter", 0, "viewport_exists: the surface already has a viewport"},
    KnownError{"wp_viewport", 0, "bad_value: a width or height of zero or less"},
    KnownError{"wp_viewport", 1, "bad_size: the destination size is not an integer"},
    KnownError{"wp_viewport", 2, "out_of_buffer: the source rectangle lies outside the buffer"},
    KnownError{"wp_viewport", 3, "no_surface: the surface was destroyed"},
    KnownError{"wp_fractional_scale_manager_v1", 0,
               "fractional_scale_exists: the surface already has a fractional scale object"},
};

}  // namespace

std::optional<std::string_view> protocol_error_meaning(std::string_view interface,
                                                       std::uint32_t code) {
    const auto* found = std::ranges::find_if(known_errors, [&](const KnownError& known) {
        return known.interface == interface && known.code == code;
    });
    if (found == known_errors.end())
        return std::nullopt;
    return found->meaning;
}

Error describe_connection_failure(const ConnectionFailure& failure) {
    if (failure.protocol) {
        const ProtocolError& error = *failure.protocol;
        const std::string_view interface =
            error.interface.empty() ? std::string_view("an unknown interface") : error.interface;
        std::vector<std::string> causes{
            fmt::format("protocol error {} on {}@{}", error.code, interface, error.object_id)};
        if (const auto meaning = protocol_error_meaning(error.interface, error.code))
            causes.push_back(fmt::format("{} error {}: {}", interface, error.code, *meaning));
        return Error("the compositor ended the connection over a protocol error",
                     std::move(causes));
    }
    switch (failure.error_number) {
        case EPIPE:
        case ECONNRESET:
            return Error("the compositor closed the connection",
                         {errno_text(failure.error_number)});
        default:
            return Error("the connection to the compositor failed",
                         {errno_text(failure.error_number)});
    }
}

}  // namespace duskloom::wayland
