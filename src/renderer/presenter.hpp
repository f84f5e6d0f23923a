// Shows a pass's picture as a frame: copies it texel for texel into the frame, turned upright
// (pictures are kept with their first row at the bottom, as shaders read them) and opaque.
#pragma once

#include "gpu/webgpu/handles.hpp"

namespace duskloom::gpu {
struct GpuContext;
}

namespace duskloom::renderer {

class Presenter {
  public:
    static Presenter create(const gpu::GpuContext& gpu, WGPUTextureFormat frame_format);

    gpu::BindGroup bind(const gpu::GpuContext& gpu, const gpu::TextureView& picture) const;
    // Draws the picture bound in `group` over all of `frame`, which has the picture's size.
    void draw(const gpu::CommandEncoder& encoder, const gpu::TextureView& frame,
              const gpu::BindGroup& group) const;

  private:
    gpu::BindGroupLayout layout_;
    gpu::RenderPipeline pipeline_;
};

}  // namespace duskloom::renderer
