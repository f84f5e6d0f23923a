// The two shader stages of the full-screen pipeline, ready to become shader modules: GLSL is
// compiled to SPIR-V once for the whole process, so that every renderer (also one for an output
// plugged in later) builds its modules without compiling again.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.hpp"
#include "shader/shader.hpp"

namespace duskloom::renderer {

struct ShaderProgram {
    struct Spirv {
        std::vector<std::uint32_t> vertex;
        std::vector<std::uint32_t> fragment;
    };
    struct Wgsl {
        std::string fragment;
    };
    std::variant<Spirv, Wgsl> code;
    // Whether the picture can change from one frame to the next at the same size: the shader
    // reads the time or another per-frame input. WGSL is taken to be animated.
    bool animated = true;
    // The fragment shader reads the Shadertoy inputs block (set 0, binding 1), which each frame
    // fills, and the block of loose uniforms (binding 2), which reads zero.
    bool shadertoy_inputs = false;
    bool loose_uniforms = false;
    // The fragment shader may leave pixels of the full-screen triangle unwritten (it discards
    // fragments): frames then start from black rather than from the last frame.
    bool may_discard = true;

    // Compiles GLSL (the built-in vertex shader and the user's fragment shader), or takes the
    // words from the cache folder when an earlier run compiled the same text with the same
    // compiler; a compile frees the compiler's tables afterwards. WGSL is taken as it is and
    // checked when its module is made.
    static Result<ShaderProgram> prepare(const shader::PreparedShader& shader);
};

// Whether a compiled fragment shader reads the time or a Shadertoy input that changes per frame;
// `shadertoy_inputs` are the members of its Shadertoy inputs block in order.
bool reads_changing_inputs(std::span<const std::uint32_t> fragment,
                           std::span<const shader::ShadertoyInput> shadertoy_inputs);

}  // namespace duskloom::renderer
