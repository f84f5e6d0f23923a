// A presentation surface without a window: frames land in memory. Used to render and inspect
// frames without a compositor.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "renderer/presentation_surface.hpp"
#include "renderer/texture_readback.hpp"
#include "renderer/webgpu/handles.hpp"

namespace duskloom::renderer {

class OffscreenSurface final : public PresentationSurface {
  public:
    // Offers bgra8unorm-srgb, bgra8unorm, rgba8unorm-srgb, rgba8unorm; FIFO and IMMEDIATE; opaque.
    OffscreenSurface();
    // Offers exactly `offered` (its formats must be ones TextureReadback can read).
    explicit OffscreenSurface(SurfaceCapabilities offered);

    SurfaceCapabilities capabilities(const GpuContext& gpu) const override;
    void configure(const GpuContext& gpu, const SurfaceConfiguration& config) override;
    AcquiredTexture acquire(const GpuContext& gpu) override;
    void present(const GpuContext& gpu) override;

    // The next acquire() answers `status` instead of Optimal (once). A real surface cannot be
    // made to time out or get lost on demand. Suboptimal still hands out the texture.
    void set_next_acquire_status(AcquireStatus status) { next_status_ = status; }

    // The last presented frame as tightly packed RGBA8 rows, top row first.
    const std::vector<std::uint8_t>& last_frame() const { return last_frame_; }
    std::uint32_t frame_width() const { return frame_width_; }
    std::uint32_t frame_height() const { return frame_height_; }

    // The configuration last applied, and how often each call was made.
    const std::optional<SurfaceConfiguration>& configuration() const { return config_; }
    int configure_count() const { return configure_count_; }
    int acquire_count() const { return acquire_count_; }
    int present_count() const { return present_count_; }

  private:
    SurfaceCapabilities offered_;
    std::optional<SurfaceConfiguration> config_;
    gpu::Texture texture_;
    bool acquired_ = false;
    std::optional<AcquireStatus> next_status_;
    TextureReadback readback_;
    std::vector<std::uint8_t> last_frame_;
    std::uint32_t frame_width_ = 0;
    std::uint32_t frame_height_ = 0;
    int configure_count_ = 0;
    int acquire_count_ = 0;
    int present_count_ = 0;
};

}  // namespace duskloom::renderer
