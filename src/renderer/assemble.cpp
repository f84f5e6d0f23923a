#include "renderer/assemble.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <utility>

#include "image/image.hpp"
#include "image/volume_levels.hpp"
#include "renderer/channel_texture.hpp"

namespace duskloom::renderer {
namespace {

// One texture per image and way of reading it.
using TextureKey = std::pair<const image::Image*, scene::Sampler>;

TextureKey key_of(const scene::ImageInput& input) {
    return {input.image.get(), input.sampler};
}

// The base level and, for reading with mipmaps, the levels below it (kept in `below`).
std::vector<PixelLevel> pixel_levels(const image::Image& base, std::vector<image::Image>& below,
                                     bool mipmaps) {
    if (mipmaps)
        below = image::mip_chain(base);
    std::vector<PixelLevel> levels;
    levels.push_back({base.width, base.height, base.rgba});
    for (const auto& level : below)
        levels.push_back({level.width, level.height, level.rgba});
    return levels;
}

std::unique_ptr<ChannelTexture> upload(const gpu::GpuContext& gpu, const scene::ImageInput& input) {
    std::vector<image::Image> below;
    const auto levels = pixel_levels(*input.image, below, input.sampler.mipmaps);
    return std::make_unique<ChannelTexture>(
        ChannelTexture::create(gpu, levels, input.sampler, "channel picture"));
}

std::unique_ptr<ChannelTexture> upload_cube(const gpu::GpuContext& gpu,
                                            const scene::CubeInput& input) {
    std::array<std::vector<image::Image>, 6> below;
    std::array<std::vector<PixelLevel>, 6> levels;
    std::array<std::span<const PixelLevel>, 6> faces;
    for (std::size_t face = 0; face < 6; ++face) {
        levels[face] = pixel_levels(*input.faces[face], below[face], input.sampler.mipmaps);
        faces[face] = levels[face];
    }
    return std::make_unique<ChannelTexture>(
        ChannelTexture::create_cube(gpu, faces, input.sampler, "channel cube"));
}

std::unique_ptr<ChannelTexture> upload_volume(const gpu::GpuContext& gpu,
                                              const scene::VolumeInput& input) {
    const image::Volume& base = *input.volume;
    std::vector<image::Volume> below;
    if (input.sampler.mipmaps)
        below = image::volume_mip_chain(base);
    std::vector<VoxelLevel> levels;
    levels.push_back({base.width, base.height, base.depth, base.channels, base.voxels});
    for (const auto& level : below)
        levels.push_back({level.width, level.height, level.depth, level.channels, level.voxels});
    return std::make_unique<ChannelTexture>(
        ChannelTexture::create_volume(gpu, levels, input.sampler, "channel volume"));
}

}  // namespace

Result<std::shared_ptr<GpuScene>> assemble(const gpu::GpuContext& gpu, const scene::Source& source,
                                           std::vector<compiler::ShaderProgram> programs) {
    if (programs.size() != source.passes.size())
        return fail("{} programs for {} passes", programs.size(), source.passes.size());
    std::vector<std::unique_ptr<ChannelTexture>> textures;
    std::map<TextureKey, const ChannelTexture*> uploaded;
    std::map<std::pair<const void*, scene::Sampler>, const ChannelTexture*> uploaded_shapes;
    std::vector<SoundTexture> sounds;
    std::vector<GpuScenePass> passes;
    for (std::size_t index = 0; index < source.passes.size(); ++index) {
        GpuScenePass pass{PipelineSet(std::move(programs[index]))};
        pass.cube = source.passes[index].cube;
        const auto& channels = source.passes[index].channels;
        for (std::size_t channel = 0; channel < channels.size(); ++channel) {
            const auto& from = channels[channel].source;
            if (const auto* still = std::get_if<scene::ImageInput>(&from)) {
                auto& texture = uploaded[key_of(*still)];
                if (texture == nullptr) {
                    textures.push_back(upload(gpu, *still));
                    texture = textures.back().get();
                }
                pass.channels[channel].source = texture;
            } else if (const auto* cube = std::get_if<scene::CubeInput>(&from)) {
                auto& texture = uploaded_shapes[{cube->faces[0].get(), cube->sampler}];
                if (texture == nullptr) {
                    textures.push_back(upload_cube(gpu, *cube));
                    texture = textures.back().get();
                }
                pass.channels[channel].source = texture;
            } else if (const auto* volume = std::get_if<scene::VolumeInput>(&from)) {
                auto& texture = uploaded_shapes[{volume->volume.get(), volume->sampler}];
                if (texture == nullptr) {
                    textures.push_back(upload_volume(gpu, *volume));
                    texture = textures.back().get();
                }
                pass.channels[channel].source = texture;
            } else if (const auto* sound = std::get_if<scene::SoundInput>(&from)) {
                // One texture per device, read however each channel asks.
                auto found = std::ranges::find(sounds, sound->device, &SoundTexture::device);
                if (found == sounds.end()) {
                    sounds.push_back({sound->device,
                                      std::make_unique<ChannelTexture>(ChannelTexture::create_sound(
                                          gpu, sound->sampler, "sound"))});
                    found = sounds.end() - 1;
                }
                pass.channels[channel].source = found->texture.get();
                pass.channels[channel].sound = true;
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
    return std::make_shared<GpuScene>(std::move(passes), std::move(textures), std::move(sounds));
}

}  // namespace duskloom::renderer
