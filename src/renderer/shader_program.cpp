#include "renderer/shader_program.hpp"

#include <malloc.h>

#include <algorithm>
#include <utility>

#include "renderer/builtin_shaders.hpp"
#include "renderer/glsl_compiler.hpp"
#include "renderer/spirv_cache.hpp"
#include "renderer/spirv_reads.hpp"
#include "shader/shadertoy_inputs.hpp"

namespace duskloom::renderer {
namespace {

constexpr std::uint32_t uniforms_binding = 0;
constexpr std::uint32_t time_member = 0;

template <class Compile>
Result<std::vector<std::uint32_t>> cached(const std::optional<std::filesystem::path>& cache,
                                          std::string_view text, Stage stage, bool& compiled,
                                          Compile compile) {
    const auto key = spirv_cache::cache_key(text, stage, spirv_cache::compiler_version());
    if (cache)
        if (auto words = spirv_cache::load(*cache, key))
            return std::move(*words);
    compiled = true;
    auto words = compile();
    if (words && cache)
        spirv_cache::store(*cache, key, *words);
    return words;
}

}  // namespace

bool reads_changing_inputs(std::span<const std::uint32_t> fragment,
                           std::span<const shader::ShadertoyInput> shadertoy_inputs) {
    if (block_reads(fragment, 0, uniforms_binding).reads(time_member))
        return true;
    const auto inputs = block_reads(fragment, 0, shader::shadertoy_inputs_binding);
    for (std::uint32_t member = 0; member < shadertoy_inputs.size(); ++member)
        if (inputs.reads(member) && shadertoy_inputs[member].changes_every_frame)
            return true;
    // Members the block does not declare are not known: take them as changing.
    if (inputs.all_members && shadertoy_inputs.empty())
        return true;
    return std::ranges::any_of(
        inputs.members, [&](std::uint32_t member) { return member >= shadertoy_inputs.size(); });
}

Result<ShaderProgram> ShaderProgram::prepare(const shader::PreparedShader& shader) {
    const auto* glsl = std::get_if<shader::PreparedShader::Glsl>(&shader.value);
    if (glsl == nullptr) {
        const auto& text = std::get<shader::PreparedShader::Wgsl>(shader.value).text;
        return ShaderProgram{.code = Wgsl{text}, .may_discard = renderer::may_discard(text)};
    }

    const auto cache = spirv_cache::cache_dir();
    bool compiled = false;
    auto vertex = cached(cache, glsl_vertex_shader, Stage::Vertex, compiled,
                         [] { return compile_glsl(glsl_vertex_shader, Stage::Vertex); });
    if (!vertex)
        return std::unexpected(std::move(vertex.error())
                                   .context("failed to create the shader module \"vertex shader "
                                            "(glsl)\""));
    auto fragment = cached(cache, glsl->text, Stage::Fragment, compiled,
                           [&]() -> Result<std::vector<std::uint32_t>> {
                               auto made = compile_fragment(*glsl);
                               if (!made)
                                   return std::unexpected(std::move(made.error()));
                               return std::move(made->spirv);
                           });
    // Nothing else compiles GLSL in this process: the tables can go at once, and the memory
    // they took (some 20 MiB, on this thread's own heap) goes back to the system before the
    // frames take theirs, rather than after.
    if (compiled) {
        release_glsl_tables();
        malloc_trim(0);
    }
    if (!fragment)
        return std::unexpected(std::move(fragment.error())
                                   .context("failed to create the shader module \"fragment shader "
                                            "(glsl)\""));
    ShaderProgram program{
        .code = Spirv{},
        .animated = reads_changing_inputs(*fragment, glsl->interface.shadertoy_inputs),
        .shadertoy_inputs =
            block_reads(*fragment, 0, shader::shadertoy_inputs_binding).reads_anything(),
        .loose_uniforms = block_reads(*fragment, 0, loose_uniforms_binding).reads_anything(),
        .may_discard = renderer::may_discard(*fragment),
    };
    program.code = Spirv{std::move(*vertex), std::move(*fragment)};
    return program;
}

}  // namespace duskloom::renderer
