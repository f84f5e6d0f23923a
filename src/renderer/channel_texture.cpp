#include "renderer/channel_texture.hpp"

#include <algorithm>

#include "gpu/gpu_context.hpp"

namespace duskloom::renderer {

gpu::Sampler create_sampler(const gpu::GpuContext& gpu, const SamplerSettings& settings,
                            std::string_view label) {
    return gpu.device.create_sampler(WGPUSamplerDescriptor{
        .nextInChain = nullptr,
        .label = gpu::str(label),
        .addressModeU = settings.wrap,
        .addressModeV = settings.wrap,
        .addressModeW = settings.wrap,
        .magFilter = settings.magnify,
        .minFilter = settings.minify,
        .mipmapFilter = settings.between_levels,
        .lodMinClamp = 0.0f,
        // Without mip levels, reads stay on the base level whatever the derivatives say.
        .lodMaxClamp = settings.mipmaps ? 32.0f : 0.0f,
        .compare = WGPUCompareFunction_Undefined,
        .maxAnisotropy = 1,
    });
}

ChannelTexture ChannelTexture::create(const gpu::GpuContext& gpu,
                                      std::span<const PixelLevel> levels,
                                      const SamplerSettings& settings, std::string_view label) {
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
