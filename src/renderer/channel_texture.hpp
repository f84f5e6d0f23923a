// A picture a shader reads through one of its channels: a texture with its mip levels and the
// sampler that reads it, made once and shared by every output that draws the shader.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "gpu/webgpu/handles.hpp"

namespace duskloom::gpu {
struct GpuContext;
}

namespace duskloom::renderer {

// How a channel reads its texture.
struct SamplerSettings {
    WGPUFilterMode magnify = WGPUFilterMode_Linear;
    WGPUFilterMode minify = WGPUFilterMode_Linear;
    // Between mip levels; without mip levels the base level alone is read.
    WGPUMipmapFilterMode between_levels = WGPUMipmapFilterMode_Linear;
    bool mipmaps = false;
    WGPUAddressMode wrap = WGPUAddressMode_Repeat;
};

// One level of a picture: 8-bit RGBA rows, tightly packed, first row first.
struct PixelLevel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

gpu::Sampler create_sampler(const gpu::GpuContext& gpu, const SamplerSettings& settings,
                            std::string_view label);

class ChannelTexture {
  public:
    // `levels` is the base level and, when the settings ask for mipmaps, every level below it
    // down to 1x1; each level's first row is what the shader reads at the smallest v.
    static ChannelTexture create(const gpu::GpuContext& gpu, std::span<const PixelLevel> levels,
                                 const SamplerSettings& settings, std::string_view label);

    const gpu::TextureView& view() const { return view_; }
    const gpu::Sampler& sampler() const { return sampler_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

  private:
    gpu::Texture texture_;
    gpu::TextureView view_;
    gpu::Sampler sampler_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

}  // namespace duskloom::renderer
