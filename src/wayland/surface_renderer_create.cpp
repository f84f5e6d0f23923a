// The renderer of a Wayland surface: the presentation surface is ours, on wl_shm.
#include "renderer/surface_renderer.hpp"
#include "wayland/shm_surface.hpp"

namespace duskloom::renderer {

Result<SurfaceRenderer> SurfaceRenderer::create(const GpuContext& gpu, void* display, void* surface,
                                                std::uint32_t width, std::uint32_t height,
                                                const shader::PreparedShader& shader,
                                                std::uint32_t fps) {
    if (display == nullptr)
        return fail("null display pointer");
    if (surface == nullptr)
        return fail("null surface pointer");
    auto presentation = wayland::ShmSurface::create(static_cast<wl_display*>(display),
                                                    static_cast<wl_surface*>(surface));
    if (!presentation)
        return std::unexpected(
            std::move(presentation.error()).context("failed to create the GPU surface"));
    return from_surface(gpu, std::move(*presentation), width, height, shader, fps);
}

}  // namespace duskloom::renderer
