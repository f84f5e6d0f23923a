#include "renderer/surface_renderer.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "gpu/gpu_context.hpp"
#include "log/log.hpp"
#include "renderer/channel_texture.hpp"
#include "renderer/presenter.hpp"
#include "renderer/scene.hpp"
#include "renderer/surface_format.hpp"
#include "renderer/uniforms.hpp"
#include "shader/shadertoy_inputs.hpp"

namespace duskloom::renderer {
namespace {

// A uniform buffer of `size` bytes that starts out zero.
gpu::Buffer zero_uniforms(const gpu::GpuContext& gpu, std::string_view label, std::uint64_t size) {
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

WGPUBindGroupEntry buffer_entry(std::uint32_t binding, const gpu::Buffer& buffer) {
    return WGPUBindGroupEntry{
        .nextInChain = nullptr,
        .binding = binding,
        .buffer = buffer.get(),
        .offset = 0,
        .size = WGPU_WHOLE_SIZE,
        .sampler = nullptr,
        .textureView = nullptr,
    };
}

WGPUBindGroupEntry channel_entry(std::uint32_t binding, const gpu::TextureView* view,
                                 const gpu::Sampler* sampler) {
    return WGPUBindGroupEntry{
        .nextInChain = nullptr,
        .binding = binding,
        .buffer = nullptr,
        .offset = 0,
        .size = WGPU_WHOLE_SIZE,
        .sampler = sampler != nullptr ? sampler->get() : nullptr,
        .textureView = view != nullptr ? view->get() : nullptr,
    };
}

gpu::Texture picture_texture(const gpu::GpuContext& gpu, WGPUTextureFormat format,
                             std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
    return gpu.device.create_texture(WGPUTextureDescriptor{
        .nextInChain = nullptr,
        .label = gpu::str("pass picture"),
        .usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding |
                 WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst,
        .dimension = WGPUTextureDimension_2D,
        .size = {width, height, 1},
        .format = format,
        .mipLevelCount = levels,
        .sampleCount = 1,
        .viewFormatCount = 0,
        .viewFormats = nullptr,
    });
}

}  // namespace

std::uint64_t picture_bytes(WGPUTextureFormat format, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t texel = format == WGPUTextureFormat_RGBA32Float ? 16 : 8;
    // This frame's and the last; mip levels, when there are any, add a third.
    return 2 * texel * width * height;
}

Result<SurfaceRenderer> SurfaceRenderer::create(const gpu::GpuContext& gpu,
                                                std::unique_ptr<FrameSink> sink,
                                                std::uint32_t width, std::uint32_t height,
                                                std::shared_ptr<Scene> shared_scene) {
    auto format = choose_texture_format(sink->formats());
    if (!format)
        return std::unexpected(std::move(format.error()));
    if (auto sized = sink->resize(gpu, *format, width, height); !sized)
        return std::unexpected(std::move(sized.error()));
    auto renderer = build(gpu, *format, width, height, std::move(shared_scene));
    if (renderer)
        renderer->sink_ = std::move(sink);
    return renderer;
}

Result<SurfaceRenderer> SurfaceRenderer::with_scene(const gpu::GpuContext& gpu,
                                                    std::shared_ptr<Scene> scene) const {
    return build(gpu, format_, width_, height_, std::move(scene));
}

void SurfaceRenderer::replace_with(SurfaceRenderer fresh) {
    fresh.sink_ = std::move(sink_);
    *this = std::move(fresh);
}

Result<SurfaceRenderer> SurfaceRenderer::build(const gpu::GpuContext& gpu, WGPUTextureFormat format,
                                               std::uint32_t width, std::uint32_t height,
                                               std::shared_ptr<Scene> shared_scene) {
    Scene& scene = *shared_scene;
    SurfaceRenderer renderer;
    renderer.scene_ = shared_scene;
    renderer.format_ = format;
    renderer.picture_format_ = pass_picture_format(gpu);
    renderer.width_ = width;
    renderer.height_ = height;
    const auto initial = uniform_bytes(0.0f, width, height);
    renderer.uniforms_ = UniformBlock::create(gpu, initial.size(), "uniforms");
    renderer.uniforms_.write(gpu, initial);

    const auto& passes = scene.passes();
    for (std::size_t index = 0; index < passes.size(); ++index) {
        auto& scene_pass = scene.passes()[index];
        const bool read = scene.is_read(index);
        const bool shown = index + 1 == passes.size();
        auto pipeline =
            scene_pass.pipelines.for_format(gpu, read ? renderer.picture_format_ : format);
        if (!pipeline)
            return std::unexpected(std::move(pipeline.error()));
        const compiler::ShaderProgram& program = scene_pass.pipelines.program();
        Pass pass;
        pass.pipeline = std::move(*pipeline);
        // A kept picture is cleared too unless the shader may leave pixels unwritten, which
        // then show what the picture held two frames before, as on the web: clearing never
        // reads the old texels, loading them does.
        pass.clears_frames = read ? !program.may_discard : program.may_discard;
        if (program.shadertoy_inputs)
            pass.shadertoy_inputs =
                UniformBlock::create(gpu, shader::shadertoy_inputs_size, "shadertoy inputs");
        if (program.loose_uniforms_size > 0)
            pass.loose_uniforms = zero_uniforms(
                gpu, "loose uniforms",
                std::max<std::uint64_t>(program.loose_uniforms_size, min_uniform_size));
        for (std::size_t channel = 0; channel < scene_pass.channels.size(); ++channel) {
            const auto& source = scene_pass.channels[channel].source;
            if ((program.channels & (1u << channel)) == 0)
                continue;
            if (std::holds_alternative<std::monostate>(source))
                return fail("pass {}: iChannel{} has nothing to read", index, channel);
            if (const auto* still = std::get_if<const ChannelTexture*>(&source);
                still != nullptr && channel < pass.channel_sizes.size())
                pass.channel_sizes[channel] = {(*still)->width(), (*still)->height()};
            if (std::holds_alternative<PassPicture>(source)) {
                pass.picture_channels |= 1u << channel;
                pass.samplers[channel] = create_sampler(gpu, scene_pass.channels[channel].sampler,
                                                        "pass picture sampler");
            }
        }
        renderer.passes_.push_back(std::move(pass));
        if (shown && read)
            renderer.presenter_ = std::make_shared<const Presenter>(Presenter::create(gpu, format));
    }
    if (auto made = renderer.make_pictures(gpu); !made)
        return std::unexpected(std::move(made.error()));
    const auto kept = std::ranges::count_if(
        renderer.passes_, [](const Pass& pass) { return pass.pictures.has_value(); });
    if (kept > 0) {
        const bool full = renderer.picture_format_ == WGPUTextureFormat_RGBA32Float;
        const auto bytes =
            static_cast<double>(kept) *
            static_cast<double>(picture_bytes(renderer.picture_format_, width, height));
        log::info(log::renderer, "pass pictures in {}-bit floats: {} pass(es), {:.1f} MiB at {}x{}",
                  full ? 32 : 16, kept, bytes / (1024.0 * 1024.0), width, height);
    }
    return renderer;
}

Result<void> SurfaceRenderer::make_pictures(const gpu::GpuContext& gpu) {
    std::uint64_t bytes = 0;
    for (std::size_t index = 0; index < passes_.size(); ++index)
        if (scene_->is_read(index))
            bytes += picture_bytes(picture_format_, width_, height_);
    if (bytes > max_pass_picture_bytes)
        return fail("the buffer passes need {} MiB at {}x{}, more than {} MiB",
                    bytes / (1024 * 1024), width_, height_, max_pass_picture_bytes / (1024 * 1024));
    for (std::size_t index = 0; index < passes_.size(); ++index) {
        if (!scene_->is_read(index))
            continue;
        const bool mipmapped = scene_->is_read_with_mipmaps(index);
        const std::uint32_t levels = mipmapped ? mip_level_count(width_, height_) : 1;
        if (mipmapped && !mip_maker_)
            mip_maker_ = std::make_shared<const MipMaker>(MipMaker::create(gpu, picture_format_));
        Pictures pictures;
        for (std::size_t i = 0; i < 2; ++i) {
            pictures.textures[i] = picture_texture(gpu, picture_format_, width_, height_, levels);
            pictures.views[i] = pictures.textures[i].create_view();
            pictures.targets[i] =
                pictures.textures[i].create_level_view(0, "pass picture base level");
            if (mipmapped)
                pictures.levels[i] = mip_maker_->steps_for(gpu, pictures.textures[i], levels);
        }
        passes_[index].pictures = std::move(pictures);
    }
    return make_bind_groups(gpu);
}

Result<void> SurfaceRenderer::make_bind_groups(const gpu::GpuContext& gpu) {
    for (std::size_t reader = 0; reader < passes_.size(); ++reader) {
        Pass& pass = passes_[reader];
        const ScenePass& scene_pass = scene_->passes()[reader];
        for (std::size_t parity = 0; parity < 2; ++parity) {
            std::vector<WGPUBindGroupEntry> entries;
            for (const UniformBinding& binding : pass.pipeline->bindings()) {
                switch (binding.slot) {
                    case UniformSlot::Uniforms:
                    case UniformSlot::Unseen:
                        entries.push_back(buffer_entry(binding.binding, uniforms_.buffer()));
                        break;
                    case UniformSlot::ShadertoyInputs:
                        entries.push_back(
                            buffer_entry(binding.binding, pass.shadertoy_inputs.buffer()));
                        break;
                    case UniformSlot::LooseUniforms:
                        entries.push_back(buffer_entry(binding.binding, pass.loose_uniforms));
                        break;
                    case UniformSlot::ChannelTexture:
                    case UniformSlot::ChannelSampler: {
                        const bool texture = binding.slot == UniformSlot::ChannelTexture;
                        const auto& source = scene_pass.channels[binding.channel].source;
                        if (const auto* still = std::get_if<const ChannelTexture*>(&source)) {
                            entries.push_back(channel_entry(
                                binding.binding, texture ? &(*still)->view() : nullptr,
                                texture ? nullptr : &(*still)->sampler()));
                        } else if (const auto* picture = std::get_if<PassPicture>(&source)) {
                            // Passes drawn earlier this frame have turned to their new picture.
                            const auto& read = passes_[picture->pass].pictures;
                            if (!read)
                                return fail("pass {} reads pass {}, which keeps no picture", reader,
                                            picture->pass);
                            const std::size_t drawn = picture->pass < reader ? 1 - parity : parity;
                            entries.push_back(channel_entry(
                                binding.binding, texture ? &read->views[drawn] : nullptr,
                                texture ? nullptr : &pass.samplers[binding.channel]));
                        }
                        break;
                    }
                }
            }
            pass.bind_groups[parity] = gpu.device.create_bind_group(WGPUBindGroupDescriptor{
                .nextInChain = nullptr,
                .label = gpu::str("pass bind group"),
                .layout = pass.pipeline->bind_group_layout().get(),
                .entryCount = entries.size(),
                .entries = entries.data(),
            });
        }
    }
    if (presenter_) {
        const auto& shown = *passes_.back().pictures;
        // A frame of parity p draws into picture 1 - p and shows it.
        for (std::size_t parity = 0; parity < 2; ++parity)
            present_groups_[parity] = presenter_->bind(gpu, shown.targets[1 - parity]);
    }
    return {};
}

Result<void> SurfaceRenderer::resize(const gpu::GpuContext& gpu, std::uint32_t new_width,
                                     std::uint32_t new_height) {
    if (auto sized = sink_->resize(gpu, format_, new_width, new_height); !sized)
        return std::unexpected(std::move(sized.error()));
    // The pictures drawn last move into pictures of the new size, bottom-left corner kept.
    std::vector<std::optional<Pictures>> old;
    for (auto& pass : passes_)
        old.push_back(std::move(pass.pictures));
    const std::uint32_t old_width = width_;
    const std::uint32_t old_height = height_;
    width_ = new_width;
    height_ = new_height;
    if (auto made = make_pictures(gpu); !made)
        return made;
    const std::size_t last = static_cast<std::size_t>(frames_drawn_ % 2);
    const auto encoder = gpu.device.create_command_encoder();
    bool copied = false;
    for (std::size_t index = 0; index < passes_.size(); ++index) {
        if (!old[index] || !passes_[index].pictures)
            continue;
        const WGPUExtent3D overlap{std::min(old_width, width_), std::min(old_height, height_), 1};
        encoder.copy_texture_to_texture({.texture = old[index]->textures[last].get(),
                                         .mipLevel = 0,
                                         .origin = {0, 0, 0},
                                         .aspect = WGPUTextureAspect_All},
                                        {.texture = passes_[index].pictures->textures[last].get(),
                                         .mipLevel = 0,
                                         .origin = {0, 0, 0},
                                         .aspect = WGPUTextureAspect_All},
                                        overlap);
        copied = true;
    }
    if (copied)
        gpu.queue.submit(encoder.finish());
    log::debug(log::renderer, "resized to {}x{}", width_, height_);
    return {};
}

void SurfaceRenderer::draw_pass(const gpu::GpuContext&, const gpu::CommandEncoder& encoder,
                                std::size_t index, const gpu::TextureView& target) const {
    const Pass& pass = passes_[index];
    // The full-screen triangle writes every pixel unless the shader discards some: only then
    // does a frame need clearing to black first.
    const auto attachment = pass.clears_frames
                                ? gpu::clearing_attachment(target, {0.0, 0.0, 0.0, 1.0})
                                : gpu::keeping_attachment(target);
    const auto render_pass = encoder.begin_render_pass(attachment, "shader pass");
    render_pass.set_pipeline(pass.pipeline->get());
    render_pass.set_bind_group(0, pass.bind_groups[static_cast<std::size_t>(frames_drawn_ % 2)]);
    render_pass.draw(3, 1, 0, 0);
    render_pass.end();
}

bool SurfaceRenderer::render(const gpu::GpuContext& gpu, float time) {
    // The frame in flight still reads the uniforms, which may be stores into memory it reads.
    if (in_flight())
        return false;
    // Written before the frame is begun, so that a skipped frame still leaves its values for
    // the next frame drawn.
    uniforms_.write(gpu, uniform_bytes(time, width_, height_));
    const auto date = shader::local_date(std::chrono::system_clock::now());
    for (const Pass& pass : passes_) {
        if (!pass.shadertoy_inputs)
            continue;
        auto channel_sizes = pass.channel_sizes;
        for (std::size_t channel = 0; channel < channel_sizes.size(); ++channel)
            if ((pass.picture_channels & (1u << channel)) != 0)
                channel_sizes[channel] = {width_, height_};
        const auto inputs = shader::shadertoy_input_bytes(shader::ShadertoyFrame{
            .time = time,
            .width = width_,
            .height = height_,
            .frame = frames_drawn_,
            .time_delta = frames_drawn_ == 0 ? 0.0f : time - last_time_,
            .date = date,
            .channel_sizes = channel_sizes,
        });
        pass.shadertoy_inputs.write(gpu, inputs);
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
    const auto drawn = static_cast<std::size_t>(1 - frames_drawn_ % 2);
    for (std::size_t index = 0; index < passes_.size(); ++index) {
        const auto& pictures = passes_[index].pictures;
        draw_pass(gpu, encoder, index, pictures ? pictures->targets[drawn] : view);
        if (pictures && !pictures->levels[drawn].targets.empty())
            mip_maker_->fill(encoder, pictures->levels[drawn]);
    }
    if (presenter_)
        presenter_->draw(encoder, view,
                         present_groups_[static_cast<std::size_t>(frames_drawn_ % 2)]);
    sink_->finish_frame(gpu, std::move(encoder));
    ++frames_drawn_;
    last_time_ = time;
    return true;
}

}  // namespace duskloom::renderer
