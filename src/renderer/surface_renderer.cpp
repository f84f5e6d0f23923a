#include "renderer/surface_renderer.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/glsl_compiler.hpp"
#include "gpu/gpu_context.hpp"
#include "log/log.hpp"
#include "renderer/surface_format.hpp"
#include "renderer/uniforms.hpp"
#include "shader/shadertoy_inputs.hpp"

namespace duskloom::renderer {
namespace {

// A bind group for `pipeline` over the renderer's blocks; the unseen bindings all take the
// fixed block.
gpu::BindGroup uniforms_bind_group(const GpuContext& gpu, const Pipeline& pipeline,
                                   const gpu::Buffer& uniforms, const gpu::Buffer& shadertoy_inputs,
                                   const gpu::Buffer& loose_uniforms) {
    std::vector<WGPUBindGroupEntry> entries;
    for (const UniformBinding& binding : pipeline.bindings()) {
        const gpu::Buffer* buffer = &uniforms;
        if (binding.slot == UniformSlot::ShadertoyInputs)
            buffer = &shadertoy_inputs;
        else if (binding.slot == UniformSlot::LooseUniforms)
            buffer = &loose_uniforms;
        entries.push_back(WGPUBindGroupEntry{
            .nextInChain = nullptr,
            .binding = binding.binding,
            .buffer = buffer->get(),
            .offset = 0,
            .size = WGPU_WHOLE_SIZE,
            .sampler = nullptr,
            .textureView = nullptr,
        });
    }
    return gpu.device.create_bind_group(WGPUBindGroupDescriptor{
        .nextInChain = nullptr,
        .label = gpu::str("uniforms bind group"),
        .layout = pipeline.bind_group_layout().get(),
        .entryCount = entries.size(),
        .entries = entries.data(),
    });
}

// A uniform buffer of `size` bytes that starts out zero.
gpu::Buffer zero_uniforms(const GpuContext& gpu, std::string_view label, std::uint64_t size) {
    return gpu.device.create_buffer(WGPUBufferDescriptor{
        .nextInChain = nullptr,
        .label = gpu::str(label),
        .usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst,
        .size = size,
        .mappedAtCreation = 0,
    });
}

// The smallest uniform buffer made: one 16-byte unit.
constexpr std::uint64_t min_uniform_size = 16;

}  // namespace

Result<SurfaceRenderer> SurfaceRenderer::create(const GpuContext& gpu,
                                                std::unique_ptr<FrameSink> sink,
                                                std::uint32_t width, std::uint32_t height,
                                                PipelineSet& pipelines) {
    auto format = choose_texture_format(sink->formats());
    if (!format)
        return std::unexpected(std::move(format.error()));
    if (auto sized = sink->resize(gpu, *format, width, height); !sized)
        return std::unexpected(std::move(sized.error()));
    auto pipeline = pipelines.for_format(gpu, *format);
    if (!pipeline)
        return std::unexpected(std::move(pipeline.error()));

    const ShaderProgram& program = pipelines.program();
    SurfaceRenderer renderer;
    renderer.sink_ = std::move(sink);
    renderer.pipeline_ = std::move(*pipeline);
    renderer.clears_frames_ = program.may_discard;
    renderer.width_ = width;
    renderer.height_ = height;
    const auto initial = uniform_bytes(0.0f, width, height);
    renderer.uniforms_ = UniformBlock::create(gpu, initial.size(), "uniforms");
    renderer.uniforms_.write(gpu, initial);
    if (program.shadertoy_inputs)
        renderer.shadertoy_inputs_ =
            UniformBlock::create(gpu, shader::shadertoy_inputs_size, "shadertoy inputs");
    if (program.loose_uniforms_size > 0)
        renderer.loose_uniforms_buffer_ =
            zero_uniforms(gpu, "loose uniforms",
                          std::max<std::uint64_t>(program.loose_uniforms_size, min_uniform_size));
    renderer.bind_group_ =
        uniforms_bind_group(gpu, *renderer.pipeline_, renderer.uniforms_.buffer(),
                            renderer.shadertoy_inputs_.buffer(), renderer.loose_uniforms_buffer_);
    return renderer;
}

Result<void> SurfaceRenderer::resize(const GpuContext& gpu, std::uint32_t new_width,
                                     std::uint32_t new_height) {
    if (auto sized = sink_->resize(gpu, pipeline_->format(), new_width, new_height); !sized)
        return std::unexpected(std::move(sized.error()));
    width_ = new_width;
    height_ = new_height;
    log::debug(log::renderer, "resized to {}x{}", width_, height_);
    return {};
}

bool SurfaceRenderer::render(const GpuContext& gpu, float time) {
    // Written before the frame is begun, so that a skipped frame still leaves its values for
    // the next frame drawn.
    uniforms_.write(gpu, uniform_bytes(time, width_, height_));
    if (shadertoy_inputs_) {
        const auto inputs = shader::shadertoy_input_bytes(shader::ShadertoyFrame{
            .time = time,
            .width = width_,
            .height = height_,
            .frame = frames_drawn_,
            .time_delta = frames_drawn_ == 0 ? 0.0f : time - last_time_,
            .date = shader::local_date(std::chrono::system_clock::now()),
        });
        shadertoy_inputs_.write(gpu, inputs);
    }

    const gpu::Texture* texture = sink_->begin_frame(gpu);
    if (texture == nullptr)
        return false;

    const auto view = texture->create_view();
    const WGPUCommandEncoderDescriptor encoder_descriptor{
        .nextInChain = nullptr,
        .label = gpu::str("frame encoder"),
    };
    auto encoder = gpu.device.create_command_encoder(&encoder_descriptor);
    {
        // The full-screen triangle writes every pixel unless the shader discards some: only
        // then does the frame need clearing to black first.
        const auto attachment = clears_frames_
                                    ? gpu::clearing_attachment(view, {0.0, 0.0, 0.0, 1.0})
                                    : gpu::keeping_attachment(view);
        const auto pass = encoder.begin_render_pass(WGPURenderPassDescriptor{
            .nextInChain = nullptr,
            .label = gpu::str("main pass"),
            .colorAttachmentCount = 1,
            .colorAttachments = &attachment,
            .depthStencilAttachment = nullptr,
            .occlusionQuerySet = nullptr,
            .timestampWrites = nullptr,
        });
        pass.set_pipeline(pipeline_->get());
        pass.set_bind_group(0, bind_group_);
        pass.draw(3, 1, 0, 0);
        pass.end();
    }
    sink_->finish_frame(gpu, std::move(encoder));
    ++frames_drawn_;
    last_time_ = time;
    return true;
}

}  // namespace duskloom::renderer
