// GLSL 450 to SPIR-V, for shader modules on any back end.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace duskloom::renderer {

enum class Stage { Vertex, Fragment };

// Compiles one complete GLSL shader (entry point "main") for Vulkan 1.0 / SPIR-V 1.0.
// On failure the message holds the compiler's log followed, for each line it
// reports an error on, by that line of `source`.
Result<std::vector<std::uint32_t>> compile_glsl(std::string_view source, Stage stage);

}  // namespace duskloom::renderer
