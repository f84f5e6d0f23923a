// The wlr-layer-shell layer a surface is placed on.
#pragma once

#include <cstdint>

namespace duskloom {

// Held as the zwlr_layer_shell_v1.layer enum value.
enum class Layer : std::uint32_t { Background = 0, Bottom = 1, Top = 2, Overlay = 3 };

}  // namespace duskloom
