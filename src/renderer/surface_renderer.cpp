#include "renderer/surface_renderer.hpp"

#include <algorithm>
#include <chrono>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "log/log.hpp"
#include "renderer/builtin_shaders.hpp"
#include "renderer/glsl_compiler.hpp"
#include "renderer/gpu_context.hpp"
#include "renderer/gpu_error.hpp"
#include "renderer/surface_format.hpp"
#include "renderer/uniforms.hpp"
#include "shader/shadertoy_inputs.hpp"

namespace duskloom::renderer {
namespace {

// A string view the library reads as "not given".
constexpr WGPUStringView no_string{nullptr, WGPU_STRLEN};

gpu::ShaderModule wgsl_module(const GpuContext& gpu, std::string_view label,
                              std::string_view code) {
    WGPUShaderSourceWGSL source{
        .chain = {.next = nullptr, .sType = WGPUSType_ShaderSourceWGSL},
        .code = gpu::str(code),
    };
    return gpu.device.create_shader_module(WGPUShaderModuleDescriptor{
        .nextInChain = &source.chain,
        .label = gpu::str(label),
    });
}

gpu::ShaderModule spirv_module(const GpuContext& gpu, std::string_view label,
                               std::span<const std::uint32_t> code) {
    // Gallery shaders take derivatives inside branches that differ between pixels, as GLSL on
    // the web allows; the translator accepts that only when told to.
    WGPUDawnShaderModuleSPIRVOptionsDescriptor options{
        .chain = {.next = nullptr, .sType = WGPUSType_DawnShaderModuleSPIRVOptionsDescriptor},
        .allowNonUniformDerivatives = 1,
    };
    WGPUShaderSourceSPIRV source{
        .chain = {.next = &options.chain, .sType = WGPUSType_ShaderSourceSPIRV},
        .codeSize = static_cast<std::uint32_t>(code.size()),
        .code = code.data(),
    };
    return gpu.device.create_shader_module(WGPUShaderModuleDescriptor{
        .nextInChain = &source.chain,
        .label = gpu::str(label),
    });
}

struct ShaderModules {
    gpu::ShaderModule vertex;
    gpu::ShaderModule fragment;
};

ShaderModules shader_modules(const GpuContext& gpu, const ShaderProgram& program) {
    if (const auto* spirv = std::get_if<ShaderProgram::Spirv>(&program.code))
        return {
            spirv_module(gpu, "vertex shader (glsl)", spirv->vertex),
            spirv_module(gpu, "fragment shader (glsl)", spirv->fragment),
        };
    const auto& wgsl = std::get<ShaderProgram::Wgsl>(program.code);
    return {
        wgsl_module(gpu, "vertex shader (wgsl)", wgsl_vertex_shader),
        wgsl_module(gpu, "fragment shader (wgsl)", wgsl.fragment),
    };
}

// The uniform buffers of the pipeline: the fixed block at binding 0, and the Shadertoy inputs
// (binding 1) and loose uniforms (binding 2) when the shader reads them.
struct UniformBinding {
    std::uint32_t binding;
    const gpu::Buffer* buffer;
    // A binding no shader stage sees (see add_unseen_bindings).
    bool unseen = false;
};

// Dawn sizes a descriptor pool at 512 descriptors, that is 512 sets of a one-binding layout,
// and lavapipe backs every set a pool can hold with a page of its own: 2 MiB for a single
// uniform block. Bindings that no stage sees, all on the first buffer, bring the pool down to
// 32 sets; they cost nothing when drawing. Their numbers count down from the highest allowed,
// far from any a shader uses.
constexpr std::size_t bindings_per_layout = 16;
constexpr std::uint32_t highest_binding = 999;

void add_unseen_bindings(std::vector<UniformBinding>& bindings) {
    const gpu::Buffer* buffer = bindings.front().buffer;
    for (std::uint32_t number = highest_binding; bindings.size() < bindings_per_layout; --number)
        bindings.push_back({number, buffer, true});
}

gpu::BindGroupLayout uniforms_layout(const GpuContext& gpu,
                                     std::span<const UniformBinding> bindings) {
    std::vector<WGPUBindGroupLayoutEntry> entries;
    for (const UniformBinding& binding : bindings) {
        WGPUBindGroupLayoutEntry entry{};
        entry.binding = binding.binding;
        entry.visibility = binding.unseen ? WGPUShaderStage_None : WGPUShaderStage_Fragment;
        entry.bindingArraySize = 0;
        entry.buffer = WGPUBufferBindingLayout{
            .nextInChain = nullptr,
            .type = WGPUBufferBindingType_Uniform,
            .hasDynamicOffset = 0,
            .minBindingSize = 0,
        };
        entries.push_back(entry);
    }
    return gpu.device.create_bind_group_layout(WGPUBindGroupLayoutDescriptor{
        .nextInChain = nullptr,
        .label = gpu::str("uniforms layout"),
        .entryCount = entries.size(),
        .entries = entries.data(),
    });
}

gpu::BindGroup uniforms_bind_group(const GpuContext& gpu, const gpu::BindGroupLayout& layout,
                                   std::span<const UniformBinding> bindings) {
    std::vector<WGPUBindGroupEntry> entries;
    for (const UniformBinding& binding : bindings)
        entries.push_back(WGPUBindGroupEntry{
            .nextInChain = nullptr,
            .binding = binding.binding,
            .buffer = binding.buffer->get(),
            .offset = 0,
            .size = WGPU_WHOLE_SIZE,
            .sampler = nullptr,
            .textureView = nullptr,
        });
    return gpu.device.create_bind_group(WGPUBindGroupDescriptor{
        .nextInChain = nullptr,
        .label = gpu::str("uniforms bind group"),
        .layout = layout.get(),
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

gpu::RenderPipeline full_screen_pipeline(const GpuContext& gpu, const gpu::PipelineLayout& layout,
                                         const ShaderModules& modules, WGPUTextureFormat format) {
    const WGPUColorTargetState target{
        .nextInChain = nullptr,
        .format = format,
        .blend = nullptr,
        .writeMask = WGPUColorWriteMask_All,
    };
    const WGPUFragmentState fragment{
        .nextInChain = nullptr,
        .module = modules.fragment.get(),
        .entryPoint = gpu::str("main"),
        .constantCount = 0,
        .constants = nullptr,
        .targetCount = 1,
        .targets = &target,
    };
    return gpu.device.create_render_pipeline(WGPURenderPipelineDescriptor{
        .nextInChain = nullptr,
        .label = gpu::str("render pipeline"),
        .layout = layout.get(),
        .vertex =
            {
                .nextInChain = nullptr,
                .module = modules.vertex.get(),
                .entryPoint = no_string,
                .constantCount = 0,
                .constants = nullptr,
                .bufferCount = 0,
                .buffers = nullptr,
            },
        .primitive =
            {
                .nextInChain = nullptr,
                .topology = WGPUPrimitiveTopology_TriangleList,
                .stripIndexFormat = WGPUIndexFormat_Undefined,
                .frontFace = WGPUFrontFace_CCW,
                .cullMode = WGPUCullMode_None,
                .unclippedDepth = 0,
            },
        .depthStencil = nullptr,
        .multisample =
            {
                .nextInChain = nullptr,
                .count = 1,
                .mask = 0xffffffffu,
                .alphaToCoverageEnabled = 0,
            },
        .fragment = &fragment,
    });
}

}  // namespace

Result<SurfaceRenderer> SurfaceRenderer::create(const GpuContext& gpu,
                                                std::unique_ptr<FrameSink> sink,
                                                std::uint32_t width, std::uint32_t height,
                                                const ShaderProgram& program) {
    auto format = choose_texture_format(sink->formats());
    if (!format)
        return std::unexpected(std::move(format.error()));
    if (auto sized = sink->resize(gpu, *format, width, height); !sized)
        return std::unexpected(std::move(sized.error()));

    SurfaceRenderer renderer;
    renderer.sink_ = std::move(sink);
    renderer.format_ = *format;
    renderer.clears_frames_ = program.may_discard;
    renderer.width_ = width;
    renderer.height_ = height;
    const auto initial = uniform_bytes(0.0f, width, height);
    renderer.uniforms_ = UniformBlock::create(gpu, initial.size(), "uniforms");
    renderer.uniforms_.write(gpu, initial);
    std::vector<UniformBinding> bindings = {{0, &renderer.uniforms_.buffer()}};
    if (program.shadertoy_inputs) {
        renderer.shadertoy_inputs_ =
            UniformBlock::create(gpu, shader::shadertoy_inputs_size, "shadertoy inputs");
        bindings.push_back(
            {shader::shadertoy_inputs_binding, &renderer.shadertoy_inputs_.buffer()});
    }
    if (program.loose_uniforms_size > 0) {
        renderer.loose_uniforms_buffer_ =
            zero_uniforms(gpu, "loose uniforms",
                          std::max<std::uint64_t>(program.loose_uniforms_size, min_uniform_size));
        bindings.push_back({loose_uniforms_binding, &renderer.loose_uniforms_buffer_});
    }
    add_unseen_bindings(bindings);
    const auto bind_group_layout = uniforms_layout(gpu, bindings);
    renderer.bind_group_ = uniforms_bind_group(gpu, bind_group_layout, bindings);

    const WGPUBindGroupLayout group_layouts[] = {bind_group_layout.get()};
    const auto pipeline_layout = gpu.device.create_pipeline_layout(WGPUPipelineLayoutDescriptor{
        .nextInChain = nullptr,
        .label = gpu::str("pipeline layout"),
        .bindGroupLayoutCount = 1,
        .bindGroupLayouts = group_layouts,
        .immediateSize = 0,
    });

    // A shader the GPU layer does not accept is found here, synchronously: the error scope
    // catches it before it could reach the uncaptured-error callback.
    gpu.device.push_error_scope(WGPUErrorFilter_Validation);
    const auto modules = shader_modules(gpu, program);
    renderer.pipeline_ = full_screen_pipeline(gpu, pipeline_layout, modules, *format);
    auto scope = gpu::pop_error_scope(gpu.instance, gpu.device);
    if (!scope)
        return std::unexpected(std::move(scope.error()).context("building the render pipeline"));
    if (scope->type != WGPUErrorType_NoError)
        return std::unexpected(uncaptured_error(scope->type, scope->message));
    // The layouts and modules go here; the pipeline and the bind group keep what they need.
    return renderer;
}

Result<void> SurfaceRenderer::resize(const GpuContext& gpu, std::uint32_t new_width,
                                     std::uint32_t new_height) {
    if (auto sized = sink_->resize(gpu, format_, new_width, new_height); !sized)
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
        pass.set_pipeline(pipeline_);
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
