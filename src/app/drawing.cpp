#include "app/drawing.hpp"

#include <utility>

#include "renderer/assemble.hpp"

namespace duskloom::app {

Background<GpuStart> open_gpu() {
    return Background<GpuStart>([] {
        log::HoldRecords held;
        auto context = gpu::GpuContext::create();
        return GpuStart{std::move(context), held.take()};
    });
}

Shaders shaders_of(const scene::Source& source) {
    Shaders shaders;
    for (const auto& pass : source.passes)
        shaders.push_back(pass.shader);
    return shaders;
}

Result<Drawing> make_drawing(std::shared_ptr<gpu::GpuContext> gpu, scene::Source source,
                             Programs programs) {
    auto assembled = renderer::assemble(*gpu, source, std::move(programs));
    if (!assembled)
        return std::unexpected(std::move(assembled.error()));
    auto completion = gpu::GpuCompletion::create(gpu->instance);
    if (!completion)
        return std::unexpected(std::move(completion.error()).context("cannot watch the GPU"));
    const auto limits = gpu->device.limits();
    return Drawing{
        .gpu = std::move(gpu),
        .source = std::move(source),
        .scene = std::move(*assembled),
        .start = Clock::now(),
        .max_texture_dimension = limits ? limits->maxTextureDimension2D : 8192,
        .completion = std::move(*completion),
    };
}

Result<void> compile_cached_passes_again(Drawing& drawing) {
    auto& passes = drawing.scene->passes();
    for (std::size_t pass = 0; pass < passes.size(); ++pass) {
        if (!passes[pass].pipelines.program().from_cache)
            continue;
        auto fresh = compiler::ShaderProgram::prepare(
            *drawing.source.passes[pass].shader, compiler::ShaderProgram::CachedWords::Replace);
        if (!fresh)
            return std::unexpected(std::move(fresh.error()));
        passes[pass].pipelines = renderer::PipelineSet(std::move(*fresh));
    }
    return {};
}

}  // namespace duskloom::app
