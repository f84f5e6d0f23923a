// GLSL 450 to SPIR-V, for shader modules on any back end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "shader/shader.hpp"

namespace duskloom::compiler {

enum class Stage { Vertex, Fragment };

// Compiles one complete GLSL shader (entry point "main") for Vulkan 1.0 / SPIR-V 1.0, under
// the same rules as the fragment shader (loose uniforms are gathered into one block).
// On failure the message holds the compiler's log followed, for each line it
// reports an error on, by that line of `source`.
Result<std::vector<std::uint32_t>> compile_glsl(std::string_view source, Stage stage);

// The block that gathers a fragment shader's loose uniforms ("uniform float speed;" outside any
// block): set 0, this binding, std140. Nothing sets them, so they read zero from a
// zero-filled buffer, as unset uniforms do in WebGL.
inline constexpr std::uint32_t loose_uniforms_binding = 2;

struct CompiledGlsl {
    std::vector<std::uint32_t> spirv;
    // Size in bytes of the loose-uniform block (a multiple of 16), or 0 when the shader reads
    // no loose uniform (then its entry point uses no such block).
    std::uint32_t loose_uniforms_size = 0;
};

// Compiles the prepared fragment shader like compile_glsl, gathering its loose uniforms into
// the block at `loose_uniforms_binding`, and leaves in the SPIR-V nothing the GPU layer's
// translator refuses for constants: no constant that is not finite, no smoothstep whose edges
// are one and the same constant. On failure the message tells the compiler's errors in terms
// of the user's file ("FILE:LINE: error: ..." and the line itself).
Result<CompiledGlsl> compile_fragment(const shader::PreparedShader::Glsl& shader);

// Replaces the 32-bit float constants of a SPIR-V module that are not finite (the compiler
// folds asin(1.6) to NaN and 1.0 / 0.0 to infinity; the GPU layer's translator aborts the
// process on them): NaN by 0, infinities by the largest finite value of their sign. Returns
// how many it replaced.
std::size_t replace_non_finite_constants(std::vector<std::uint32_t>& spirv);

// True when a SPIR-V module calls smoothstep with both edges the same constant.
bool has_constant_equal_smoothstep_edges(const std::vector<std::uint32_t>& spirv);

// Frees the compiler's process-wide tables (about 16 MiB), which the first compile builds and
// later ones reuse; a compile after this builds them again (about 0.1 s).
void release_glsl_tables();

}  // namespace duskloom::compiler
