#include "renderer/channel_texture.hpp"

#include <algorithm>

#include "gpu/gpu_context.hpp"

namespace duskloom::renderer {

namespace {

WGPUFilterMode filter_mode(scene::Filter filter) {
    return filter == scene::Filter::Nearest ? WGPUFilterMode_Nearest : WGPUFilterMode_Linear;
}

WGPUMipmapFilterMode mipmap_filter_mode(scene::Filter filter) {
    return filter == scene::Filter::Nearest ? WGPUMipmapFilterMode_Nearest
                                            : WGPUMipmapFilterMode_Linear;
}

WGPUAddressMode address_mode(scene::Wrap wrap) {
    switch (wrap) {
        case scene::Wrap::ClampToEdge:
            return WGPUAddressMode_ClampToEdge;
        case scene::Wrap::MirrorRepeat:
            return WGPUAddressMode_MirrorRepeat;
        case scene::Wrap::Repeat:
            break;
    }
    return WGPUAddressMode_Repeat;
}

// The GPU's terms for the model's sampler.
WGPUSamplerDescriptor sampler_descriptor(const scene::Sampler& settings, std::string_view label) {
    const WGPUAddressMode wrap = address_mode(settings.wrap);
    return WGPUSamplerDescriptor{
        .nextInChain = nullptr,
        .label = gpu::str(label),
        .addressModeU = wrap,
        .addressModeV = wrap,
        .addressModeW = wrap,
        .magFilter = filter_mode(settings.magnify),
        .minFilter = filter_mode(settings.minify),
        .mipmapFilter = mipmap_filter_mode(settings.between_levels),
        .lodMinClamp = 0.0f,
        // Without mip levels, reads stay on the base level whatever the derivatives say.
        .lodMaxClamp = settings.mipmaps ? 32.0f : 0.0f,
        .compare = WGPUCompareFunction_Undefined,
        .maxAnisotropy = 1,
    };
}

}  // namespace

WGPUTextureBindingViewDimensionDescriptor cube_binding() {
    return {
        .chain = {.next = nullptr, .sType = WGPUSType_TextureBindingViewDimensionDescriptor},
        .textureBindingViewDimension = WGPUTextureViewDimension_Cube,
    };
}

gpu::Sampler create_sampler(const gpu::GpuContext& gpu, const scene::Sampler& settings,
                            std::string_view label) {
    return gpu.device.create_sampler(sampler_descriptor(settings, label));
}

namespace {

gpu::Texture still_texture(const gpu::GpuContext& gpu, std::string_view label,
                           WGPUTextureDimension dimension, WGPUExtent3D size,
                           WGPUTextureFormat format, std::size_t levels, bool cube = false) {
    WGPUTextureBindingViewDimensionDescriptor bound_as_cube = cube_binding();
    return gpu.device.create_texture(WGPUTextureDescriptor{
        .nextInChain = cube ? &bound_as_cube.chain : nullptr,
        .label = gpu::str(label),
        .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst,
        .dimension = dimension,
        .size = size,
        .format = format,
        .mipLevelCount = static_cast<std::uint32_t>(std::max<std::size_t>(1, levels)),
        .sampleCount = 1,
        .viewFormatCount = 0,
        .viewFormats = nullptr,
    });
}

}  // namespace

ChannelTexture ChannelTexture::create_cube(const gpu::GpuContext& gpu,
                                           const std::array<std::span<const PixelLevel>, 6>& faces,
                                           const scene::Sampler& settings, std::string_view label) {
    std::size_t levels = settings.mipmaps ? faces[0].size() : 1;
    for (const auto& face : faces)
        levels = std::min(levels, face.size());
    ChannelTexture channel;
    const PixelLevel base = levels == 0 ? PixelLevel{1, 1, {}} : faces[0].front();
    channel.width_ = base.width;
    channel.height_ = base.height;
    channel.texture_ =
        still_texture(gpu, label, WGPUTextureDimension_2D, {base.width, base.height, 6},
                      WGPUTextureFormat_RGBA8Unorm, levels, true);
    for (std::uint32_t layer = 0; layer < 6; ++layer) {
        for (std::size_t level = 0; level < levels; ++level) {
            const PixelLevel& pixels = faces[layer][level];
            gpu.queue.write_texture(channel.texture_, static_cast<std::uint32_t>(level),
                                    pixels.rgba.data(), pixels.rgba.size(), pixels.width * 4,
                                    {pixels.width, pixels.height, 1}, layer);
        }
    }
    channel.view_ = channel.texture_.create_cube_view(label);
    channel.sampler_ = create_sampler(gpu, settings, label);
    return channel;
}

ChannelTexture ChannelTexture::create_volume(const gpu::GpuContext& gpu,
                                             std::span<const VoxelLevel> levels,
                                             const scene::Sampler& settings,
                                             std::string_view label) {
    const auto used =
        settings.mipmaps ? levels : levels.first(std::min<std::size_t>(1, levels.size()));
    ChannelTexture channel;
    const VoxelLevel base = used.empty() ? VoxelLevel{1, 1, 1, 4, {}} : used.front();
    const bool grey = base.channels == 1;
    channel.width_ = base.width;
    channel.height_ = base.height;
    channel.depth_ = base.depth;
    channel.texture_ =
        still_texture(gpu, label, WGPUTextureDimension_3D, {base.width, base.height, base.depth},
                      grey ? WGPUTextureFormat_R8Unorm : WGPUTextureFormat_RGBA8Unorm, used.size());
    for (std::size_t level = 0; level < used.size(); ++level) {
        const VoxelLevel& voxels = used[level];
        gpu.queue.write_texture(channel.texture_, static_cast<std::uint32_t>(level),
                                voxels.voxels.data(), voxels.voxels.size(),
                                voxels.width * voxels.channels,
                                {voxels.width, voxels.height, voxels.depth});
    }
    channel.view_ = channel.texture_.create_whole_view(WGPUTextureViewDimension_3D, 1, label);
    channel.sampler_ = create_sampler(gpu, settings, label);
    return channel;
}

ChannelTexture ChannelTexture::create_sound(const gpu::GpuContext& gpu,
                                            const scene::Sampler& settings,
                                            std::string_view label) {
    ChannelTexture channel;
    channel.width_ = sound_texture_width;
    channel.height_ = sound_texture_height;
    channel.texture_ =
        still_texture(gpu, label, WGPUTextureDimension_2D,
                      {sound_texture_width, sound_texture_height, 1}, WGPUTextureFormat_R8Unorm, 1);
    // Silence: no energy in the spectrum, the waveform at its middle.
    std::array<std::uint8_t, sound_texture_width* sound_texture_height> silence = {};
    std::fill(silence.begin() + sound_texture_width, silence.end(), std::uint8_t{128});
    channel.write_sound(gpu, silence);
    channel.view_ = channel.texture_.create_view();
    channel.sampler_ = create_sampler(gpu, settings, label);
    return channel;
}

void ChannelTexture::write_sound(const gpu::GpuContext& gpu,
                                 std::span<const std::uint8_t> bytes) const {
    if (bytes.size() != std::size_t{sound_texture_width} * sound_texture_height)
        return;
    gpu.queue.write_texture(texture_, 0, bytes.data(), bytes.size(), sound_texture_width,
                            {sound_texture_width, sound_texture_height, 1});
}

ChannelTexture ChannelTexture::create(const gpu::GpuContext& gpu,
                                      std::span<const PixelLevel> levels,
                                      const scene::Sampler& settings, std::string_view label) {
    const auto used =
        settings.mipmaps ? levels : levels.first(std::min<std::size_t>(1, levels.size()));
    ChannelTexture channel;
    const PixelLevel base = used.empty() ? PixelLevel{1, 1, {}} : used.front();
    channel.width_ = base.width;
    channel.height_ = base.height;
    channel.texture_ = gpu.device.create_texture(WGPUTextureDescriptor{
        .nextInChain = nullptr,
        .label = gpu::str(label),
        .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst,
        .dimension = WGPUTextureDimension_2D,
        .size = {base.width, base.height, 1},
        .format = WGPUTextureFormat_RGBA8Unorm,
        .mipLevelCount = static_cast<std::uint32_t>(std::max<std::size_t>(1, used.size())),
        .sampleCount = 1,
        .viewFormatCount = 0,
        .viewFormats = nullptr,
    });
    for (std::size_t level = 0; level < used.size(); ++level) {
        const PixelLevel& pixels = used[level];
        gpu.queue.write_texture(channel.texture_, static_cast<std::uint32_t>(level),
                                pixels.rgba.data(), pixels.rgba.size(), pixels.width * 4,
                                {pixels.width, pixels.height, 1});
    }
    channel.view_ = channel.texture_.create_view();
    channel.sampler_ = create_sampler(gpu, settings, label);
    return channel;
}

}  // namespace duskloom::renderer
