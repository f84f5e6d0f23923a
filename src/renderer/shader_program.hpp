// The two shader stages of the full-screen pipeline, ready to become shader modules: GLSL is
// compiled to SPIR-V once for the whole process, so that every renderer (also one for an output
// plugged in later) builds its modules without compiling again.
#pragma once

#include <cstdint>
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

    // Compiles GLSL (the built-in vertex shader and the user's fragment shader) and then frees
    // the compiler's tables; WGSL is taken as it is and checked when its module is made.
    static Result<ShaderProgram> prepare(const shader::PreparedShader& shader);
};

}  // namespace duskloom::renderer
