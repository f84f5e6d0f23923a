#include "renderer/assemble.hpp"

#include <map>
#include <memory>
#include <utility>

#include "image/image.hpp"
#include "renderer/channel_texture.hpp"

namespace duskloom::renderer {
namespace {

// One texture per image and way of reading it.
using TextureKey = std::pair<const image::Image*, scene::Sampler>;

TextureKey key_of(const scene::ImageInput& input) {
    return {input.image.get(), input.sampler};
}

std::unique_ptr<ChannelTexture> upload(const gpu::GpuContext& gpu, const scene::ImageInput& input) {
    const image::Image& base = *input.image;
    std::vector<image::Image> below;
    if (input.sampler.mipmaps)
        below = image::mip_chain(base);
    std::vector<PixelLevel> levels;
    levels.push_back({base.width, base.height, base.rgba});
    for (const auto& level : below)
        levels.push_back({level.width, level.height, level.rgba});
    return std::make_unique<ChannelTexture>(
        ChannelTexture::create(gpu, levels, input.sampler, "channel picture"));
}

}  // namespace

Result<std::shared_ptr<GpuScene>> assemble(const gpu::GpuContext& gpu, const scene::Source& source,
                                           std::vector<compiler::ShaderProgram> programs) {
    if (programs.size() != source.passes.size())
        return fail("{} programs for {} passes", programs.size(), source.passes.size());
    std::vector<std::unique_ptr<ChannelTexture>> textures;
    std::map<TextureKey, const ChannelTexture*> uploaded;
    std::vector<GpuScenePass> passes;
    for (std::size_t index = 0; index < source.passes.size(); ++index) {
        GpuScenePass pass{PipelineSet(std::move(programs[index]))};
        const auto& channels = source.passes[index].channels;
        for (std::size_t channel = 0; channel < channels.size(); ++channel) {
            if (const auto* still = std::get_if<scene::ImageInput>(&channels[channel].source)) {
                auto& texture = uploaded[key_of(*still)];
                if (texture == nullptr) {
                    textures.push_back(upload(gpu, *still));
                    texture = textures.back().get();
                }
                pass.channels[channel].source = texture;
            } else if (const auto* other =
                           std::get_if<scene::PassInput>(&channels[channel].source)) {
                if (other->pass >= source.passes.size())
                    return fail("pass {} reads pass {}, of {}", index, other->pass,
                                source.passes.size());
                pass.channels[channel].source = PassInput{other->pass};
                pass.channels[channel].sampler = other->sampler;
            }
        }
        passes.push_back(std::move(pass));
    }
    return std::make_shared<GpuScene>(std::move(passes), std::move(textures));
}

}  // namespace duskloom::renderer
