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

// Frees the compiler's process-wide tables (about 13 MiB), which the first compile builds and
// later ones reuse; a compile after this builds them again (about 0.2 s).
void release_glsl_tables();

}  // namespace duskloom::renderer
