#include "renderer/shader_program.hpp"

#include <utility>

#include "renderer/builtin_shaders.hpp"
#include "renderer/glsl_compiler.hpp"
#include "renderer/spirv_cache.hpp"
#include "renderer/spirv_reads.hpp"

namespace duskloom::renderer {
namespace {

// The uniform blocks the shader sees: the fixed one (time first) and the per-frame inputs.
constexpr std::uint32_t uniforms_binding = 0;
constexpr std::uint32_t time_member = 0;
constexpr std::uint32_t frame_inputs_binding = 1;

// Compiles `text`, or takes its words from the cache when an earlier run compiled the same
// text with the same compiler. `compiled` tells whether the compiler ran.
Result<std::vector<std::uint32_t>> compile_cached(const std::optional<std::filesystem::path>& cache,
                                                  std::string_view text, Stage stage,
                                                  bool& compiled) {
    const auto key = spirv_cache::cache_key(text, stage, spirv_cache::compiler_version());
    if (cache)
        if (auto words = spirv_cache::load(*cache, key))
            return std::move(*words);
    compiled = true;
    auto words = compile_glsl(text, stage);
    if (words && cache)
        spirv_cache::store(*cache, key, *words);
    return words;
}

}  // namespace

bool reads_frame_inputs(std::span<const std::uint32_t> fragment) {
    return block_reads(fragment, 0, uniforms_binding).reads(time_member) ||
           block_reads(fragment, 0, frame_inputs_binding).reads_anything();
}

Result<ShaderProgram> ShaderProgram::prepare(const shader::PreparedShader& shader) {
    const auto* glsl = std::get_if<shader::PreparedShader::Glsl>(&shader.value);
    if (glsl == nullptr)
        return ShaderProgram{Wgsl{std::get<shader::PreparedShader::Wgsl>(shader.value).text}, true};

    const auto cache = spirv_cache::cache_dir();
    bool compiled = false;
    auto vertex = compile_cached(cache, glsl_vertex_shader, Stage::Vertex, compiled);
    if (!vertex)
        return std::unexpected(std::move(vertex.error())
                                   .context("failed to create the shader module \"vertex shader "
                                            "(glsl)\""));
    auto fragment = compile_cached(cache, glsl->text, Stage::Fragment, compiled);
    // Nothing else compiles GLSL in this process: the tables can go at once.
    if (compiled)
        release_glsl_tables();
    if (!fragment)
        return std::unexpected(std::move(fragment.error())
                                   .context("failed to create the shader module \"fragment shader "
                                            "(glsl)\""));
    const bool animated = reads_frame_inputs(*fragment);
    return ShaderProgram{Spirv{std::move(*vertex), std::move(*fragment)}, animated};
}

}  // namespace duskloom::renderer
