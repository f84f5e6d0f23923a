// A still image a shader reads through one of its channels: a texture with its mip levels and the
// sampler that reads it, made once and shared by every output that draws the shader.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "gpu/webgpu/handles.hpp"
#include "scene/sampler.hpp"

namespace duskloom::gpu {
struct GpuContext;
}

namespace duskloom::renderer {

// One level of an image: 8-bit RGBA rows, tightly packed, first row first.
struct PixelLevel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

// Chained to the descriptor of a texture of six layers that is read as a cube: the OpenGL ES
// back end binds each texture one way for its whole life.
WGPUTextureBindingViewDimensionDescriptor cube_binding();

// A sampler that reads as `settings` says.
gpu::Sampler create_sampler(const gpu::GpuContext& gpu, const scene::Sampler& settings,
                            std::string_view label);

// One level of a volume: voxels of `channels` bytes (1 or 4), x fastest, then y, then z.
struct VoxelLevel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    std::uint32_t channels = 4;
    std::span<const std::uint8_t> voxels;
};

// The size of Shadertoy's sound texture: a row of 512 texels for the spectrum, one for the
// waveform, one byte each.
inline constexpr std::uint32_t sound_texture_width = 512;
inline constexpr std::uint32_t sound_texture_height = 2;

class ChannelTexture {
  public:
    // `levels` is the base level and, when the settings ask for mipmaps, every level below it
    // down to 1x1; each level's first row is what the shader reads at the smallest v.
    static ChannelTexture create(const gpu::GpuContext& gpu, std::span<const PixelLevel> levels,
                                 const scene::Sampler& settings, std::string_view label);
    // A cube from the levels of its six faces (+X, -X, +Y, -Y, +Z, -Z), each of one square
    // size, each face's first row at t = 0 of the cube's convention.
    static ChannelTexture create_cube(const gpu::GpuContext& gpu,
                                      const std::array<std::span<const PixelLevel>, 6>& faces,
                                      const scene::Sampler& settings, std::string_view label);
    // A volume: one channel reads as red (green and blue 0, alpha 1), four as they are.
    static ChannelTexture create_volume(const gpu::GpuContext& gpu,
                                        std::span<const VoxelLevel> levels,
                                        const scene::Sampler& settings, std::string_view label);
    // The sound texture, zero (silence) until written.
    static ChannelTexture create_sound(const gpu::GpuContext& gpu, const scene::Sampler& settings,
                                       std::string_view label);

    // Puts the sound texture's bytes (sound_texture_width x sound_texture_height, row by row)
    // in place for the frames submitted from now on.
    void write_sound(const gpu::GpuContext& gpu, std::span<const std::uint8_t> bytes) const;

    const gpu::TextureView& view() const { return view_; }
    const gpu::Sampler& sampler() const { return sampler_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t depth() const { return depth_; }

  private:
    gpu::Texture texture_;
    gpu::TextureView view_;
    gpu::Sampler sampler_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t depth_ = 1;
};

}  // namespace duskloom::renderer
