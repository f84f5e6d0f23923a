// One renderer per layer surface: the frame sink it draws into, the uniform blocks its shader
// reads and the bind group over them. The pipeline is the program's, shared with every other
// surface that draws in the same format.
#pragma once

#include <cstdint>
#include <memory>

#include "base/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "renderer/frame_sink.hpp"
#include "renderer/pipeline.hpp"
#include "renderer/uniform_block.hpp"

namespace duskloom::renderer {

struct GpuContext;

class SurfaceRenderer {
  public:
    // Chooses the frame format among what `sink` shows, sizes the sink and takes the pipeline
    // for that format from `pipelines`. A module or pipeline the GPU layer refuses is an error
    // with its text.
    static Result<SurfaceRenderer> create(const GpuContext& gpu, std::unique_ptr<FrameSink> sink,
                                          std::uint32_t width, std::uint32_t height,
                                          PipelineSet& pipelines);

    // Frames from now on have the new size (also when it did not change).
    Result<void> resize(const GpuContext& gpu, std::uint32_t new_width, std::uint32_t new_height);

    // Draws and shows one frame; false when the sink had no buffer free and the frame was
    // skipped.
    bool render(const GpuContext& gpu, float time);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    WGPUTextureFormat format() const { return pipeline_->format(); }
    const Pipeline& pipeline() const { return *pipeline_; }
    const gpu::BindGroup& bind_group() const { return bind_group_; }

  private:
    SurfaceRenderer() = default;

    std::unique_ptr<FrameSink> sink_;
    std::shared_ptr<const Pipeline> pipeline_;
    UniformBlock uniforms_;
    // The Shadertoy inputs, filled every frame, and the loose uniforms, zero: only when the
    // shader reads them.
    UniformBlock shadertoy_inputs_;
    gpu::Buffer loose_uniforms_buffer_;
    gpu::BindGroup bind_group_;
    // Frames drawn so far and the time of the last one, for the Shadertoy inputs.
    std::int32_t frames_drawn_ = 0;
    float last_time_ = 0.0f;
    // Each frame starts from black (the shader may leave pixels unwritten) rather than from
    // what the texture holds.
    bool clears_frames_ = true;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

}  // namespace duskloom::renderer
