// Fills the mip levels of a pass's picture from its base level after each frame, for channels
// that read it with a mipmap filter: each level is drawn from the one above it, filtered.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu/webgpu/handles.hpp"

namespace duskloom::gpu {
struct GpuContext;
}

namespace duskloom::renderer {

// The number of levels of a picture of this size down to 1x1.
std::uint32_t mip_level_count(std::uint32_t width, std::uint32_t height);

class MipMaker {
  public:
    static MipMaker create(const gpu::GpuContext& gpu, WGPUTextureFormat format);

    // What filling the levels of `texture` (with `levels` levels) takes: a target and the level
    // above it for each level below the base.
    struct Steps {
        std::vector<gpu::TextureView> targets;
        std::vector<gpu::BindGroup> sources;
    };
    Steps steps_for(const gpu::GpuContext& gpu, const gpu::Texture& texture,
                    std::uint32_t levels) const;
    void fill(const gpu::CommandEncoder& encoder, const Steps& steps) const;

  private:
    gpu::BindGroupLayout layout_;
    gpu::RenderPipeline pipeline_;
    gpu::Sampler sampler_;
};

}  // namespace duskloom::renderer
