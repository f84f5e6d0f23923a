// Shader sources: reading the shader file and preparing it for the GPU.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace duskloom::shader {

// The fragment shader ready for the GPU: WGSL as read, or complete GLSL 450.
struct PreparedShader {
    struct Wgsl {
        std::string text;
    };
    struct Glsl {
        std::string text;
        // For messages in the user's terms: the file's path in display form, the file's text
        // as read, and for each line of `text` the line of the file it comes from (counted
        // from 1), or 0 for a line the program wrote.
        std::string file_name = {};
        std::string source = {};
        std::vector<std::size_t> lines = {};
        // `text` declares the ShadertoyInputs block at set 0, binding 1.
        bool shadertoy_inputs = false;
    };
    std::variant<Wgsl, Glsl> value;
};

// Reads the shader file at `path` and prepares it; the language comes from the file name.
Result<PreparedShader> load(const std::filesystem::path& path);

// Prepares the GLSL text of the file shown as `file_name`: adapts it and completes the
// gallery inputs it reads. Fails only for a shader that reads a texture.
Result<PreparedShader::Glsl> prepare_glsl(std::string_view text, std::string file_name);

// Turns a GLSL fragment shader in either supported style into one complete GLSL 450 shader.
std::string adapt_glsl(std::string_view text);

// Empties every line that declares a uniform naming both `type` and `name` (lines are kept).
std::string strip_uniform(std::string_view text, std::string_view type, std::string_view name);

}  // namespace duskloom::shader
