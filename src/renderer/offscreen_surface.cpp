#include "renderer/offscreen_surface.hpp"

#include <utility>

#include "renderer/gpu_context.hpp"
#include "renderer/gpu_error.hpp"

namespace duskloom::renderer {

OffscreenSurface::OffscreenSurface()
    : OffscreenSurface(SurfaceCapabilities{
          .formats = {WGPUTextureFormat_BGRA8UnormSrgb, WGPUTextureFormat_BGRA8Unorm,
                      WGPUTextureFormat_RGBA8UnormSrgb, WGPUTextureFormat_RGBA8Unorm},
          .present_modes = {WGPUPresentMode_Fifo, WGPUPresentMode_Immediate},
          .alpha_modes = {WGPUCompositeAlphaMode_Opaque},
      }) {}

OffscreenSurface::OffscreenSurface(SurfaceCapabilities offered) : offered_(std::move(offered)) {}

SurfaceCapabilities OffscreenSurface::capabilities(const GpuContext&) const {
    return offered_;
}

void OffscreenSurface::configure(const GpuContext& gpu, const SurfaceConfiguration& config) {
    if (!channel_order(config.format))
        gpu_fatal(Error(fmt::format("offscreen surface: unsupported texture format {:#x}",
                                    static_cast<std::uint32_t>(config.format))));
    texture_ = create_frame_texture(gpu, config, "offscreen surface texture");
    acquired_ = false;
    config_ = config;
    ++configure_count_;
}

AcquiredTexture OffscreenSurface::acquire(const GpuContext&) {
    ++acquire_count_;
    const auto status = std::exchange(next_status_, std::nullopt).value_or(AcquireStatus::Optimal);
    acquired_ = (status == AcquireStatus::Optimal || status == AcquireStatus::Suboptimal) &&
                config_.has_value();
    if (!config_)
        return {AcquireStatus::Error, nullptr};
    return {status, acquired_ ? &texture_ : nullptr};
}

void OffscreenSurface::present(const GpuContext& gpu) {
    if (!acquired_ || !config_)
        gpu_fatal(Error("offscreen surface: present without an acquired texture"));
    acquired_ = false;
    const auto width = config_->width;
    const auto height = config_->height;
    last_frame_.assign(std::size_t{width} * height * 4, 0);
    if (auto read = readback_.read(gpu, texture_, config_->format, width, height, last_frame_,
                                   std::size_t{width} * 4, ChannelOrder::Rgba);
        !read)
        gpu_fatal(read.error().context("offscreen surface: reading the frame back"));
    frame_width_ = width;
    frame_height_ = height;
    ++present_count_;
}

}  // namespace duskloom::renderer
