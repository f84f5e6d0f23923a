#include "renderer/mip_maker.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>

#include "gpu/gpu_context.hpp"
#include "renderer/channel_texture.hpp"
#include "renderer/pipeline.hpp"

namespace duskloom::renderer {
namespace {

// Each texel of a level is the filtered read of the level above at the same place: the mean of
// the 2x2 texels under it.
constexpr std::string_view downsample_shader = R"(
@group(0) @binding(0) var above: texture_2d<f32>;
@group(0) @binding(1) var filtered: sampler;

@fragment
fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    return textureSampleLevel(above, filtered, vec2<f32>(uv.x, 1.0 - uv.y), 0.0);
}
)";

}  // namespace

std::uint32_t mip_level_count(std::uint32_t width, std::uint32_t height) {
    return static_cast<std::uint32_t>(std::bit_width(std::max({width, height, 1u})));
}

MipMaker MipMaker::create(const gpu::GpuContext& gpu, WGPUTextureFormat format) {
    MipMaker maker;
    std::array<WGPUBindGroupLayoutEntry, 2> entries{};
    entries[0].binding = 0;
    entries[0].visibility = WGPUShaderStage_Fragment;
    entries[0].texture = WGPUTextureBindingLayout{
        .nextInChain = nullptr,
        .sampleType = WGPUTextureSampleType_Float,
        .viewDimension = WGPUTextureViewDimension_2D,
        .multisampled = 0,
    };
    entries[1].binding = 1;
    entries[1].visibility = WGPUShaderStage_Fragment;
    entries[1].sampler = WGPUSamplerBindingLayout{
        .nextInChain = nullptr,
        .type = WGPUSamplerBindingType_Filtering,
    };
    maker.layout_ = gpu.device.create_bind_group_layout(WGPUBindGroupLayoutDescriptor{
        .nextInChain = nullptr,
        .label = gpu::str("mip level layout"),
        .entryCount = entries.size(),
        .entries = entries.data(),
    });
    maker.pipeline_ =
        builtin_pipeline(gpu, maker.layout_, "mip level shader", downsample_shader, format);
    maker.sampler_ = create_sampler(gpu,
                                    {.magnify = WGPUFilterMode_Linear,
                                     .minify = WGPUFilterMode_Linear,
                                     .between_levels = WGPUMipmapFilterMode_Nearest,
                                     .mipmaps = false,
                                     .wrap = WGPUAddressMode_ClampToEdge},
                                    "mip level sampler");
    return maker;
}

MipMaker::Steps MipMaker::steps_for(const gpu::GpuContext& gpu, const gpu::Texture& texture,
                                    std::uint32_t levels) const {
    Steps steps;
    for (std::uint32_t level = 1; level < levels; ++level) {
        const auto above = texture.create_level_view(level - 1, "mip level");
        const std::array<WGPUBindGroupEntry, 2> entries = {{
            {.nextInChain = nullptr,
             .binding = 0,
             .buffer = nullptr,
             .offset = 0,
             .size = WGPU_WHOLE_SIZE,
             .sampler = nullptr,
             .textureView = above.get()},
            {.nextInChain = nullptr,
             .binding = 1,
             .buffer = nullptr,
             .offset = 0,
             .size = WGPU_WHOLE_SIZE,
             .sampler = sampler_.get(),
             .textureView = nullptr},
        }};
        steps.sources.push_back(gpu.device.create_bind_group(WGPUBindGroupDescriptor{
            .nextInChain = nullptr,
            .label = gpu::str("mip level bind group"),
            .layout = layout_.get(),
            .entryCount = entries.size(),
            .entries = entries.data(),
        }));
        steps.targets.push_back(texture.create_level_view(level, "mip level"));
    }
    return steps;
}

void MipMaker::fill(const gpu::CommandEncoder& encoder, const Steps& steps) const {
    for (std::size_t step = 0; step < steps.targets.size(); ++step) {
        const auto attachment = gpu::clearing_attachment(steps.targets[step], {0, 0, 0, 0});
        const auto pass = encoder.begin_render_pass(attachment, "mip level pass");
        pass.set_pipeline(pipeline_);
        pass.set_bind_group(0, steps.sources[step]);
        pass.draw(3, 1, 0, 0);
        pass.end();
    }
}

}  // namespace duskloom::renderer
