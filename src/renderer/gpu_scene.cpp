#include "renderer/gpu_scene.hpp"

#include <algorithm>
#include <utility>

#include "gpu/gpu_context.hpp"

namespace duskloom::renderer {

GpuScene::GpuScene(std::vector<GpuScenePass> passes,
                   std::vector<std::unique_ptr<ChannelTexture>> textures)
    : passes_(std::move(passes)), textures_(std::move(textures)) {}

std::shared_ptr<GpuScene> GpuScene::single(compiler::ShaderProgram program) {
    std::vector<GpuScenePass> passes;
    passes.push_back(GpuScenePass{PipelineSet(std::move(program))});
    return std::make_shared<GpuScene>(std::move(passes),
                                      std::vector<std::unique_ptr<ChannelTexture>>{});
}

bool GpuScene::is_read(std::size_t pass) const {
    return std::ranges::any_of(passes_, [&](const GpuScenePass& reader) {
        return std::ranges::any_of(reader.channels, [&](const PassChannel& channel) {
            const auto* input = std::get_if<PassInput>(&channel.source);
            return input != nullptr && input->pass == pass;
        });
    });
}

bool GpuScene::is_read_with_mipmaps(std::size_t pass) const {
    return std::ranges::any_of(passes_, [&](const GpuScenePass& reader) {
        return std::ranges::any_of(reader.channels, [&](const PassChannel& channel) {
            const auto* input = std::get_if<PassInput>(&channel.source);
            return input != nullptr && input->pass == pass && channel.sampler.mipmaps;
        });
    });
}

bool GpuScene::animated() const {
    for (std::size_t reader = 0; reader < passes_.size(); ++reader) {
        if (passes_[reader].pipelines.program().animated)
            return true;
        for (const auto& channel : passes_[reader].channels) {
            const auto* input = std::get_if<PassInput>(&channel.source);
            if (input != nullptr && input->pass >= reader)
                return true;
        }
    }
    return false;
}

bool GpuScene::from_cache() const {
    return std::ranges::any_of(
        passes_, [](const GpuScenePass& pass) { return pass.pipelines.program().from_cache; });
}

WGPUTextureFormat pass_target_format(const gpu::GpuContext& gpu) {
    return gpu.float32_filterable ? WGPUTextureFormat_RGBA32Float : WGPUTextureFormat_RGBA16Float;
}

}  // namespace duskloom::renderer
