#include "renderer/scene.hpp"

#include <algorithm>
#include <utility>

#include "gpu/gpu_context.hpp"

namespace duskloom::renderer {

Scene::Scene(std::vector<ScenePass> passes, std::vector<std::unique_ptr<ChannelTexture>> textures)
    : passes_(std::move(passes)), textures_(std::move(textures)) {}

std::shared_ptr<Scene> Scene::single(compiler::ShaderProgram program) {
    std::vector<ScenePass> passes;
    passes.push_back(ScenePass{PipelineSet(std::move(program))});
    return std::make_shared<Scene>(std::move(passes),
                                   std::vector<std::unique_ptr<ChannelTexture>>{});
}

bool Scene::is_read(std::size_t pass) const {
    return std::ranges::any_of(passes_, [&](const ScenePass& reader) {
        return std::ranges::any_of(reader.channels, [&](const PassChannel& channel) {
            const auto* picture = std::get_if<PassPicture>(&channel.source);
            return picture != nullptr && picture->pass == pass;
        });
    });
}

bool Scene::is_read_with_mipmaps(std::size_t pass) const {
    return std::ranges::any_of(passes_, [&](const ScenePass& reader) {
        return std::ranges::any_of(reader.channels, [&](const PassChannel& channel) {
            const auto* picture = std::get_if<PassPicture>(&channel.source);
            return picture != nullptr && picture->pass == pass && channel.sampler.mipmaps;
        });
    });
}

bool Scene::animated() const {
    for (std::size_t reader = 0; reader < passes_.size(); ++reader) {
        if (passes_[reader].pipelines.program().animated)
            return true;
        for (const auto& channel : passes_[reader].channels) {
            const auto* picture = std::get_if<PassPicture>(&channel.source);
            if (picture != nullptr && picture->pass >= reader)
                return true;
        }
    }
    return false;
}

bool Scene::from_cache() const {
    return std::ranges::any_of(
        passes_, [](const ScenePass& pass) { return pass.pipelines.program().from_cache; });
}

WGPUTextureFormat pass_picture_format(const gpu::GpuContext& gpu) {
    return gpu.float32_filterable ? WGPUTextureFormat_RGBA32Float : WGPUTextureFormat_RGBA16Float;
}

}  // namespace duskloom::renderer
