// What a failed connection to the compositor means, in words: the compositor went away, or it
// ended the connection over a protocol error on one of the program's objects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace duskloom::wayland {

// A protocol error as the compositor sent it: the interface and id of the object it was
// raised on and the interface's error code. Its text goes to the log through libwayland.
struct ProtocolError {
    std::string interface;
    std::uint32_t object_id = 0;
    std::uint32_t code = 0;
};

// The state of a connection that failed: the errno the Wayland library kept (EPROTO for a
// protocol error, EPIPE when the compositor went away, ...) and, for EPROTO, the error itself.
struct ConnectionFailure {
    int error_number = 0;
    std::optional<ProtocolError> protocol;
};

// The name and summary of an error code of an interface the program uses, e.g.
// "invalid_size: the size is invalid" for zwlr_layer_surface_v1 code 1; absent for codes the
// program does not know.
std::optional<std::string_view> protocol_error_meaning(std::string_view interface,
                                                       std::uint32_t code);

// The error the program reports for the failure: "the compositor closed the connection" or
// "the compositor ended the connection over a protocol error", with what is known as causes.
Error describe_connection_failure(const ConnectionFailure& failure);

}  // namespace duskloom::wayland
