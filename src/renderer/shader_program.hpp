// The two shader stages of the full-screen pipeline, ready to become shader modules: GLSL is
// compiled to SPIR-V once for the whole process, so that every renderer (also one for an output
// plugged in later) builds its modules without compiling again.
#pragma once

#include <cstdint>
#include <span>
#include <string>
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

    // Compiles GLSL (the built-in vertex shader and the user's fragment shader), or takes the
    // words from the cache folder when an earlier run compiled the same text with the same
    // compiler; a compile frees the compiler's tables afterwards. WGSL is taken as it is and
    // checked when its module is made.
    static Result<ShaderProgram> prepare(const shader::PreparedShader& shader);
};

// Whether a compiled fragment shader reads the time or the per-frame inputs block.
bool reads_frame_inputs(std::span<const std::uint32_t> fragment);

}  // namespace duskloom::renderer
