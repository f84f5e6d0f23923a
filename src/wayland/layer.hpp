// The wlr-layer-shell layer a surface is placed on.
#pragma once

#include <cstdint>
#include <string_view>

#include "error.hpp"

namespace duskloom::wayland {

// Held as the zwlr_layer_shell_v1.layer enum value.
enum class Layer : std::uint32_t { Background = 0, Bottom = 1, Top = 2, Overlay = 3 };

// Lower-cases `name` (full Unicode case mapping, nothing trimmed) and matches it.
Result<Layer> parse_layer(std::string_view name);

}  // namespace duskloom::wayland
