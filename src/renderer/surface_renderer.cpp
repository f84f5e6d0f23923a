#include "renderer/surface_renderer.hpp"

#include <cstring>
#include <string_view>
#include <utility>
#include <variant>

#include "log/log.hpp"
#include "renderer/builtin_shaders.hpp"
#include "renderer/glsl_compiler.hpp"
#include "renderer/gpu_context.hpp"
#include "renderer/gpu_error.hpp"
#include "renderer/surface_format.hpp"
#include "renderer/uniforms.hpp"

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

// GLSL goes in as SPIR-V; a shader that does not compile ends the process like any other
// shader error the GPU layer reports.
gpu::ShaderModule glsl_module(const GpuContext& gpu, std::string_view label, std::string_view code,
                              Stage stage) {
    auto spirv = compile_glsl(code, stage);
    if (!spirv)
        gpu_fatal(
            spirv.error().context(fmt::format("failed to create the shader module \"{}\"", label)));
    WGPUShaderSourceSPIRV source{
        .chain = {.next = nullptr, .sType = WGPUSType_ShaderSourceSPIRV},
        .codeSize = static_cast<std::uint32_t>(spirv->size()),
        .code = spirv->data(),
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

ShaderModules shader_modules(const GpuContext& gpu, const shader::PreparedShader& shader) {
    if (const auto* glsl = std::get_if<shader::PreparedShader::Glsl>(&shader.value))
        return {
            glsl_module(gpu, "vertex shader (glsl)", glsl_vertex_shader, Stage::Vertex),
            glsl_module(gpu, "fragment shader (glsl)", glsl->text, Stage::Fragment),
        };
    const auto& wgsl = std::get<shader::PreparedShader::Wgsl>(shader.value);
    return {
        wgsl_module(gpu, "vertex shader (wgsl)", wgsl_vertex_shader),
        wgsl_module(gpu, "fragment shader (wgsl)", wgsl.text),
    };
}

}  // namespace

Result<SurfaceRenderer> SurfaceRenderer::from_surface(const GpuContext& gpu,
                                                      std::unique_ptr<PresentationSurface> surface,
                                                      std::uint32_t width, std::uint32_t height,
                                                      const shader::PreparedShader& shader,
                                                      std::uint32_t fps) {
    const auto capabilities = surface->capabilities(gpu);
    const auto features = gpu.device.features();
    auto format = choose_texture_format(capabilities.formats, features.features());
    if (!format)
        return std::unexpected(std::move(format.error()));

    SurfaceRenderer renderer;
    renderer.config = SurfaceConfiguration{
        .usage = WGPUTextureUsage_RenderAttachment,
        .format = *format,
        .width = width,
        .height = height,
        .present_mode = choose_present_mode(fps, capabilities.present_modes),
        .desired_maximum_frame_latency = 2,
        .alpha_mode = WGPUCompositeAlphaMode_Opaque,
        .view_formats = {},
    };
    surface->configure(gpu, renderer.config);
    renderer.surface = std::move(surface);
    renderer.width = width;
    renderer.height = height;

    const auto initial = uniform_bytes(0.0f, width, height);
    renderer.uniform_buffer = gpu.device.create_buffer(WGPUBufferDescriptor{
        .nextInChain = nullptr,
        .label = gpu::str("uniforms"),
        .usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst,
        .size = initial.size(),
        .mappedAtCreation = 1,
    });
    if (void* mapped = renderer.uniform_buffer.mapped_range(0, initial.size()))
        std::memcpy(mapped, initial.data(), initial.size());
    renderer.uniform_buffer.unmap();

    WGPUBindGroupLayoutEntry layout_entry{};
    layout_entry.binding = 0;
    layout_entry.visibility = WGPUShaderStage_Fragment;
    layout_entry.bindingArraySize = 0;
    layout_entry.buffer = WGPUBufferBindingLayout{
        .nextInChain = nullptr,
        .type = WGPUBufferBindingType_Uniform,
        .hasDynamicOffset = 0,
        .minBindingSize = 0,
    };
    const auto bind_group_layout =
        gpu.device.create_bind_group_layout(WGPUBindGroupLayoutDescriptor{
            .nextInChain = nullptr,
            .label = gpu::str("uniforms layout"),
            .entryCount = 1,
            .entries = &layout_entry,
        });

    const WGPUBindGroupEntry group_entry{
        .nextInChain = nullptr,
        .binding = 0,
        .buffer = renderer.uniform_buffer.get(),
        .offset = 0,
        .size = WGPU_WHOLE_SIZE,
        .sampler = nullptr,
        .textureView = nullptr,
    };
    renderer.bind_group = gpu.device.create_bind_group(WGPUBindGroupDescriptor{
        .nextInChain = nullptr,
        .label = gpu::str("uniforms bind group"),
        .layout = bind_group_layout.get(),
        .entryCount = 1,
        .entries = &group_entry,
    });

    const WGPUBindGroupLayout group_layouts[] = {bind_group_layout.get()};
    const auto pipeline_layout = gpu.device.create_pipeline_layout(WGPUPipelineLayoutDescriptor{
        .nextInChain = nullptr,
        .label = gpu::str("pipeline layout"),
        .bindGroupLayoutCount = 1,
        .bindGroupLayouts = group_layouts,
        .immediateSize = 0,
    });

    const auto modules = shader_modules(gpu, shader);

    const WGPUColorTargetState target{
        .nextInChain = nullptr,
        .format = renderer.config.format,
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
    renderer.pipeline = gpu.device.create_render_pipeline(WGPURenderPipelineDescriptor{
        .nextInChain = nullptr,
        .label = gpu::str("render pipeline"),
        .layout = pipeline_layout.get(),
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
    // The layouts and modules go here; the pipeline and the bind group keep what they need.
    return renderer;
}

void SurfaceRenderer::resize(const GpuContext& gpu, std::uint32_t new_width,
                             std::uint32_t new_height) {
    width = new_width;
    height = new_height;
    config.width = new_width;
    config.height = new_height;
    surface->configure(gpu, config);
    log::debug(log::renderer, "resized to {}x{}", width, height);
}

bool SurfaceRenderer::render(const GpuContext& gpu, float time) {
    // Written before acquiring, so the write is queued even for a skipped frame.
    const auto uniforms = uniform_bytes(time, width, height);
    gpu.queue.write_buffer(uniform_buffer, 0, uniforms.data(), uniforms.size());

    const auto acquired = surface->acquire(gpu);
    switch (acquired.status) {
        case AcquireStatus::Optimal:
        case AcquireStatus::Suboptimal:
            break;
        case AcquireStatus::Timeout:
        case AcquireStatus::Occluded:
            return false;
        case AcquireStatus::Outdated:
        case AcquireStatus::Lost:
            surface->configure(gpu, config);
            return false;
        case AcquireStatus::Error:
            gpu_fatal(Error("failed to acquire the next surface texture"));
    }

    const auto view = acquired.texture->create_view();
    const WGPUCommandEncoderDescriptor encoder_descriptor{
        .nextInChain = nullptr,
        .label = gpu::str("frame encoder"),
    };
    const auto encoder = gpu.device.create_command_encoder(&encoder_descriptor);
    {
        const auto attachment = gpu::clearing_attachment(view, {0.0, 0.0, 0.0, 1.0});
        const auto pass = encoder.begin_render_pass(WGPURenderPassDescriptor{
            .nextInChain = nullptr,
            .label = gpu::str("main pass"),
            .colorAttachmentCount = 1,
            .colorAttachments = &attachment,
            .depthStencilAttachment = nullptr,
            .occlusionQuerySet = nullptr,
            .timestampWrites = nullptr,
        });
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, bind_group);
        pass.draw(3, 1, 0, 0);
        pass.end();
    }
    gpu.queue.submit(encoder.finish());
    surface->present(gpu);
    return true;
}

}  // namespace duskloom::renderer
