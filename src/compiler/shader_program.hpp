// The two shader stages of the full-screen pipeline, ready to become shader modules: GLSL is
// compiled to SPIR-V once for the whole process, so that every renderer (also one for an output
// plugged in later) builds its modules without compiling again.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "compiler/shader_facts.hpp"
#include "shader/shader.hpp"

namespace duskloom::renderer {

// The code, and the facts about it that the renderer goes by.
struct ShaderProgram : ShaderFacts {
    struct Spirv {
        std::vector<std::uint32_t> vertex;
        std::vector<std::uint32_t> fragment;
    };
    struct Wgsl {
        std::string fragment;
    };
    std::variant<Spirv, Wgsl> code;

    // Compiles GLSL (the built-in vertex shader and the user's fragment shader) and finds the
    // facts about it, or takes words and facts from the cache folder when an earlier run
    // compiled the same text with the same compiler; a compile frees the compiler's tables
    // afterwards. WGSL is taken as it is and checked when its module is made.
    static Result<ShaderProgram> prepare(const shader::PreparedShader& shader);
};

// Whether a compiled fragment shader reads the time or a Shadertoy input that changes per frame;
// `shadertoy_inputs` are the members of its Shadertoy inputs block in order.
bool reads_changing_inputs(std::span<const std::uint32_t> fragment,
                           std::span<const shader::ShadertoyInput> shadertoy_inputs);

}  // namespace duskloom::renderer
