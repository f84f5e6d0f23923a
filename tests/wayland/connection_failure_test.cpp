#include "wayland/connection_failure.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace duskloom::wayland {
namespace {

TEST(ConnectionFailure, SaysWhatHappenedToTheConnection) {
    const struct {
        ConnectionFailure failure;
        std::string message;
        std::vector<std::string> causes;
    } cases[] = {
        {{.error_number = EPIPE}, "the compositor closed the connection", {"Broken pipe"}},
        {{.error_number = ECONNRESET},
         "the compositor closed the connection",
         {"Connection reset by peer"}},
        {{.error_number = ENOMEM},
         "the connection to the compositor failed",
         {"Cannot allocate memory"}},
        {{.error_number = 0}, "the connection to the compositor failed", {"unknown error"}},
        {{.error_number = EPROTO,
          .protocol =
              ProtocolError{.interface = "zwlr_layer_surface_v1", .object_id = 12, .code = 1}},
         "the compositor ended the connection over a protocol error",
         {"protocol error 1 on zwlr_layer_surface_v1@12",
          "zwlr_layer_surface_v1 error 1: invalid_size: the size is invalid"}},
        {{.error_number = EPROTO,
          .protocol = ProtocolError{.interface = "wl_display", .object_id = 1, .code = 1}},
         "the compositor ended the connection over a protocol error",
         {"protocol error 1 on wl_display@1",
          "wl_display error 1: invalid_method: a request that does not exist or is malformed"}},
        // A code the program has no words for is still named.
        {{.error_number = EPROTO,
          .protocol =
              ProtocolError{.interface = "zwlr_layer_surface_v1", .object_id = 9, .code = 40}},
         "the compositor ended the connection over a protocol error",
         {"protocol error 40 on zwlr_layer_surface_v1@9"}},
        {{.error_number = EPROTO, .protocol = ProtocolError{.object_id = 3, .code = 0}},
         "the compositor ended the connection over a protocol error",
         {"protocol error 0 on an unknown interface@3"}},
    };
    for (const auto& c : cases) {
        const Error error = describe_connection_failure(c.failure);
        EXPECT_EQ(error.message(), c.message) << c.message;
        EXPECT_EQ(error.causes(), c.causes) << format_report(error);
    }
}

TEST(ConnectionFailure, KnowsTheErrorsOfTheProgramsInterfaces) {
    const struct {
        const char* interface;
        std::uint32_t code;
        const char* starts;
    } cases[] = {
        {"zwlr_layer_shell_v1", 0, "role:"},
        {"zwlr_layer_shell_v1", 2, "already_constructed:"},
        {"zwlr_layer_surface_v1", 0, "invalid_surface_state:"},
        {"zwlr_layer_surface_v1", 2, "invalid_anchor:"},
        {"zwlr_layer_surface_v1", 3, "invalid_keyboard_interactivity:"},
        {"wl_shm", 1, "invalid_stride:"},
        {"wl_surface", 0, "invalid_scale:"},
        {"wp_viewport", 0, "bad_value:"},
        {"wp_fractional_scale_manager_v1", 0, "fractional_scale_exists:"},
    };
    for (const auto& c : cases) {
        const auto meaning = protocol_error_meaning(c.interface, c.code);
        ASSERT_TRUE(meaning.has_value()) << c.interface << ' ' << c.code;
        EXPECT_TRUE(meaning->starts_with(c.starts)) << *meaning;
    }
    EXPECT_FALSE(protocol_error_meaning("zwlr_layer_shell_v1", 3).has_value());
    EXPECT_FALSE(protocol_error_meaning("wl_output", 0).has_value());
}

}  // namespace
}  // namespace duskloom::wayland
