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

gpu::Sampler create_sampler(const gpu::GpuContext& gpu, const scene::Sampler& settings,
                            std::string_view label) {
    return gpu.device.create_sampler(sampler_descriptor(settings, label));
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
