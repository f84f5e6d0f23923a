// Shader sources: reading the shader file and preparing it for the GPU.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "error.hpp"

namespace duskloom::shader {

// The fragment shader ready for the GPU: WGSL as read, or complete GLSL 450.
struct PreparedShader {
    struct Wgsl {
        std::string text;
    };
    struct Glsl {
        std::string text;
    };
    std::variant<Wgsl, Glsl> value;
};

// Reads the shader file at `path` and prepares it; the language comes from the file name.
Result<PreparedShader> load(const std::filesystem::path& path);

// Turns a GLSL fragment shader in either supported style into one complete GLSL 450 shader.
std::string adapt_glsl(std::string_view text);

// Empties every line that declares a uniform naming both `type` and `name` (lines are kept).
std::string strip_uniform(std::string_view text, std::string_view type, std::string_view name);

}  // namespace duskloom::shader
