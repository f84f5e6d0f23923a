#include "scene/assemble.hpp"

#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "image/image.hpp"
#include "renderer/channel_texture.hpp"

namespace duskloom::scene {
namespace {

// One texture per picture and way of reading it.
using TextureKey = std::tuple<const image::Image*, WGPUFilterMode, WGPUFilterMode,
                              WGPUMipmapFilterMode, bool, WGPUAddressMode>;

TextureKey key_of(const Picture& picture) {
    const auto& s = picture.sampler;
    return {picture.image.get(), s.magnify, s.minify, s.between_levels, s.mipmaps, s.wrap};
}

std::unique_ptr<renderer::ChannelTexture> upload(const gpu::GpuContext& gpu,
                                                 const Picture& picture) {
    const image::Image& base = *picture.image;
    std::vector<image::Image> below;
    if (picture.sampler.mipmaps)
        below = image::mip_chain(base);
    std::vector<renderer::PixelLevel> levels;
    levels.push_back({base.width, base.height, base.rgba});
    for (const auto& level : below)
        levels.push_back({level.width, level.height, level.rgba});
    return std::make_unique<renderer::ChannelTexture>(
        renderer::ChannelTexture::create(gpu, levels, picture.sampler, "channel picture"));
}

}  // namespace

Result<std::shared_ptr<renderer::Scene>> assemble(const gpu::GpuContext& gpu, const Source& source,
                                                  std::vector<compiler::ShaderProgram> programs) {
    if (programs.size() != source.passes.size())
        return fail("{} programs for {} passes", programs.size(), source.passes.size());
    std::vector<std::unique_ptr<renderer::ChannelTexture>> textures;
    std::map<TextureKey, const renderer::ChannelTexture*> uploaded;
    std::vector<renderer::ScenePass> passes;
    for (std::size_t index = 0; index < source.passes.size(); ++index) {
        renderer::ScenePass pass{renderer::PipelineSet(std::move(programs[index]))};
        const auto& channels = source.passes[index].channels;
        for (std::size_t channel = 0; channel < channels.size(); ++channel) {
            if (const auto* picture = std::get_if<Picture>(&channels[channel].source)) {
                auto& texture = uploaded[key_of(*picture)];
                if (texture == nullptr) {
                    textures.push_back(upload(gpu, *picture));
                    texture = textures.back().get();
                }
                pass.channels[channel].source = texture;
            } else if (const auto* other = std::get_if<PassReference>(&channels[channel].source)) {
                if (other->pass >= source.passes.size())
                    return fail("pass {} reads pass {}, of {}", index, other->pass,
                                source.passes.size());
                pass.channels[channel].source = renderer::PassPicture{other->pass};
                pass.channels[channel].sampler = other->sampler;
            }
        }
        passes.push_back(std::move(pass));
    }
    return std::make_shared<renderer::Scene>(std::move(passes), std::move(textures));
}

}  // namespace duskloom::scene
