#include "renderer/presentation_surface.hpp"

#include "renderer/gpu_context.hpp"

namespace duskloom::renderer {

gpu::Texture create_frame_texture(const GpuContext& gpu, const SurfaceConfiguration& config,
                                  std::string_view label) {
    const WGPUTextureDescriptor descriptor{
        .nextInChain = nullptr,
        .label = gpu::str(label),
        .usage = config.usage | WGPUTextureUsage_CopySrc,
        .dimension = WGPUTextureDimension_2D,
        .size = {config.width, config.height, 1},
        .format = config.format,
        .mipLevelCount = 1,
        .sampleCount = 1,
        .viewFormatCount = config.view_formats.size(),
        .viewFormats = config.view_formats.empty() ? nullptr : config.view_formats.data(),
    };
    return gpu.device.create_texture(descriptor);
}

}  // namespace duskloom::renderer
