// One renderer per layer surface: a full-screen pipeline for the user's fragment shader, the
// uniform buffer it reads, and the surface it draws on.
#pragma once

#include <cstdint>
#include <memory>

#include "error.hpp"
#include "renderer/presentation_surface.hpp"
#include "renderer/webgpu/handles.hpp"
#include "shader/shader.hpp"

namespace duskloom::renderer {

struct GpuContext;

class SurfaceRenderer {
  public:
    // A renderer for the Wayland surface `surface` of the connection `display` (a wl_display*
    // and a wl_surface*, both of which must outlive the renderer); frames reach the compositor
    // through shared memory. Then as from_surface.
    static Result<SurfaceRenderer> create(const GpuContext& gpu, void* display, void* surface,
                                          std::uint32_t width, std::uint32_t height,
                                          const shader::PreparedShader& shader, std::uint32_t fps);

    // Configures `surface` for the given size and builds the pipeline for `shader`.
    // `fps` 0 means paced by the compositor (vsync).
    static Result<SurfaceRenderer> from_surface(const GpuContext& gpu,
                                                std::unique_ptr<PresentationSurface> surface,
                                                std::uint32_t width, std::uint32_t height,
                                                const shader::PreparedShader& shader,
                                                std::uint32_t fps);

    // Reconfigures the surface for the new size, every time it is called.
    void resize(const GpuContext& gpu, std::uint32_t new_width, std::uint32_t new_height);

    // Draws and presents one frame; false when the surface skipped it.
    bool render(const GpuContext& gpu, float time);

    std::unique_ptr<PresentationSurface> surface;
    SurfaceConfiguration config;
    gpu::RenderPipeline pipeline;
    gpu::Buffer uniform_buffer;
    gpu::BindGroup bind_group;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace duskloom::renderer
