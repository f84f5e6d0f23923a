#include "compiler/shader_program.hpp"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <utility>

#include "compiler/builtin_shaders.hpp"
#include "compiler/glsl_compiler.hpp"
#include "compiler/spirv_cache.hpp"
#include "compiler/spirv_reads.hpp"
#include "shader/shadertoy_inputs.hpp"
#include "text/white_space.hpp"

namespace duskloom::renderer {
namespace {

constexpr std::uint32_t uniforms_binding = 0;
constexpr std::uint32_t time_member = 0;

// The gallery inputs that change from frame to frame (the others are fixed for a size).
constexpr std::array<std::string_view, 5> changing_inputs = {"iTime", "iDate", "iTimeDelta",
                                                             "iFrameRate", "iFrame"};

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

std::vector<std::string_view> declared_frame_inputs(std::string_view text) {
    std::vector<std::string_view> names;
    const auto start = text.find("uniform ShadertoyInputs {");
    if (start == std::string_view::npos)
        return names;
    const auto end = text.find("};", start);
    std::string_view block = text.substr(start, end == std::string_view::npos ? end : end - start);
    block.remove_prefix(block.find('\n') == std::string_view::npos ? block.size()
                                                                   : block.find('\n') + 1);
    // One member a line: "    layout(offset = N) TYPE NAME;" or "... NAME[4];".
    while (!block.empty()) {
        const auto line_end = block.find('\n');
        std::string_view line = block.substr(0, line_end);
        block.remove_prefix(line_end == std::string_view::npos ? block.size() : line_end + 1);
        const auto stop = line.find_first_of("[;");
        if (stop == std::string_view::npos)
            continue;
        line = unicode::trim(line.substr(0, stop));
        const auto space = line.find_last_of(" \t");
        names.push_back(space == std::string_view::npos ? line : line.substr(space + 1));
    }
    return names;
}

bool reads_changing_inputs(std::span<const std::uint32_t> fragment,
                           std::span<const std::string_view> frame_inputs) {
    if (block_reads(fragment, 0, uniforms_binding).reads(time_member))
        return true;
    const auto inputs = block_reads(fragment, 0, shader::shadertoy_inputs_binding);
    for (std::uint32_t member = 0; member < frame_inputs.size(); ++member)
        if ((inputs.all_members || inputs.reads(member)) &&
            std::ranges::find(changing_inputs, frame_inputs[member]) != changing_inputs.end())
            return true;
    // A member the block does not declare is not known: take it as changing.
    return std::ranges::any_of(inputs.members,
                               [&](std::uint32_t member) { return member >= frame_inputs.size(); });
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
    const auto inputs = declared_frame_inputs(glsl->text);
    ShaderProgram program{
        .code = Spirv{},
        .animated = reads_changing_inputs(*fragment, inputs),
        .frame_inputs =
            block_reads(*fragment, 0, shader::shadertoy_inputs_binding).reads_anything(),
        .loose_uniforms = block_reads(*fragment, 0, loose_uniforms_binding).reads_anything(),
        .may_discard = renderer::may_discard(*fragment),
    };
    program.code = Spirv{std::move(*vertex), std::move(*fragment)};
    return program;
}

}  // namespace duskloom::renderer
