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

#include "base/error.hpp"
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
    // The fragment shader reads the gallery inputs block (set 0, binding 1), which each frame
    // fills, and the block of loose uniforms (binding 2), which reads zero.
    bool frame_inputs = false;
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

// The names of the members of the gallery inputs block that the adapted `text` declares, in
// their order in the block.
std::vector<std::string_view> declared_frame_inputs(std::string_view text);

// Whether a compiled fragment shader reads the time or a gallery input that changes per frame;
// `frame_inputs` names the members of its gallery inputs block in order.
bool reads_changing_inputs(std::span<const std::uint32_t> fragment,
                           std::span<const std::string_view> frame_inputs);

}  // namespace duskloom::renderer
