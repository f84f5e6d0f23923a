#include "renderer/shader_program.hpp"

#include <utility>

#include "renderer/builtin_shaders.hpp"
#include "renderer/glsl_compiler.hpp"

namespace duskloom::renderer {

Result<ShaderProgram> ShaderProgram::prepare(const shader::PreparedShader& shader) {
    const auto* glsl = std::get_if<shader::PreparedShader::Glsl>(&shader.value);
    if (glsl == nullptr)
        return ShaderProgram{Wgsl{std::get<shader::PreparedShader::Wgsl>(shader.value).text}};

    auto vertex = compile_glsl(glsl_vertex_shader, Stage::Vertex);
    if (!vertex)
        return std::unexpected(std::move(vertex.error())
                                   .context("failed to create the shader module \"vertex shader "
                                            "(glsl)\""));
    auto fragment = compile_glsl(glsl->text, Stage::Fragment);
    // Nothing else compiles GLSL in this process: the tables can go at once.
    release_glsl_tables();
    if (!fragment)
        return std::unexpected(std::move(fragment.error())
                                   .context("failed to create the shader module \"fragment shader "
                                            "(glsl)\""));
    return ShaderProgram{Spirv{std::move(*vertex), std::move(*fragment)}};
}

}  // namespace duskloom::renderer
