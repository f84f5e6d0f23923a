// Shader sources: reading the shader file and preparing it for the GPU.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "shader/shadertoy_inputs.hpp"

namespace duskloom::shader {

// What a prepared GLSL shader declares for the program to provide, beyond the uniform block
// that every shader has (set 0, binding 0).
struct Interface {
    // The members of the Shadertoy inputs block (set 0, binding shadertoy_inputs_binding) in
    // the block's order, each as shadertoy_inputs lists it; empty when the text declares no
    // such block.
    std::vector<ShadertoyInput> shadertoy_inputs = {};

    bool operator==(const Interface&) const = default;
};

// The fragment shader ready for the GPU: WGSL as read, or complete GLSL 450.
struct PreparedShader {
    struct Wgsl {
        std::string text;
        // The file's path in display form, for messages.
        std::string file_name = {};
    };
    struct Glsl {
        std::string text;
        // For messages in the user's terms: the file's path in display form, the file's text
        // as read, and for each line of `text` the line of the file it comes from (counted
        // from 1), or 0 for a line the program wrote.
        std::string file_name = {};
        std::string source = {};
        std::vector<std::size_t> lines = {};
        // What `text` declares for the program to provide.
        Interface interface = {};
    };
    std::variant<Wgsl, Glsl> value;
};

// Reads the shader file at `path` and prepares it; the language comes from the file name.
Result<PreparedShader> load(const std::filesystem::path& path);

// Prepares the GLSL text of the file shown as `file_name`: adapts it and completes the
// inputs of the public galleries that it reads. Fails only for a shader that reads a texture.
Result<PreparedShader::Glsl> prepare_glsl(std::string_view text, std::string file_name);

// Turns a GLSL fragment shader in either supported style into one complete GLSL 450 shader.
std::string adapt_glsl(std::string_view text);

// Empties every line that declares a uniform naming both `type` and `name` (lines are kept).
std::string strip_uniform(std::string_view text, std::string_view type, std::string_view name);

}  // namespace duskloom::shader
