// The surface a renderer draws into and presents. The program owns presentation: frames are
// rendered into textures the surface hands out, and the surface shows their pixels itself
// (for example through shared-memory buffers on a Wayland surface).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "renderer/webgpu/abi.hpp"
#include "renderer/webgpu/handles.hpp"

namespace duskloom::renderer {

struct GpuContext;

struct SurfaceCapabilities {
    std::vector<WGPUTextureFormat> formats;  // in order of preference
    std::vector<WGPUPresentMode> present_modes;
    std::vector<WGPUCompositeAlphaMode> alpha_modes;
};

struct SurfaceConfiguration {
    WGPUTextureUsage usage = WGPUTextureUsage_RenderAttachment;
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    WGPUPresentMode present_mode = WGPUPresentMode_Fifo;
    std::uint32_t desired_maximum_frame_latency = 2;
    WGPUCompositeAlphaMode alpha_mode = WGPUCompositeAlphaMode_Opaque;
    std::vector<WGPUTextureFormat> view_formats;
};

enum class AcquireStatus { Optimal, Suboptimal, Timeout, Occluded, Outdated, Lost, Error };

struct AcquiredTexture {
    AcquireStatus status = AcquireStatus::Error;
    // Set for Optimal and Suboptimal; valid until present() or the next acquire().
    const gpu::Texture* texture = nullptr;
};

class PresentationSurface {
  public:
    virtual ~PresentationSurface() = default;

    virtual SurfaceCapabilities capabilities(const GpuContext& gpu) const = 0;
    // Textures handed out afterwards have the configured size and format, and the configured
    // usage plus at least COPY_SRC, so that the surface can read them back.
    virtual void configure(const GpuContext& gpu, const SurfaceConfiguration& config) = 0;
    virtual AcquiredTexture acquire(const GpuContext& gpu) = 0;
    // Presents the texture of the last successful acquire().
    virtual void present(const GpuContext& gpu) = 0;
};

// A texture for a surface's frames: the configured size, format and view formats, and the
// configured usage plus COPY_SRC.
gpu::Texture create_frame_texture(const GpuContext& gpu, const SurfaceConfiguration& config,
                                  std::string_view label);

}  // namespace duskloom::renderer
