// Presentation on a Wayland surface through shared memory: frames are rendered into a texture,
// read back and copied into wl_shm buffers that are attached and committed to the surface.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "error.hpp"
#include "renderer/presentation_surface.hpp"
#include "renderer/texture_readback.hpp"
#include "renderer/webgpu/handles.hpp"
#include "wayland/connection.hpp"
#include "wayland/proxy.hpp"
#include "wayland/registry.hpp"
#include "wayland/shm_memory.hpp"

namespace duskloom::wayland {

class ShmSurface final : public renderer::PresentationSurface {
  public:
    // Frames the compositor may hold at once; when all are held, a frame is skipped.
    static constexpr std::size_t buffer_count = 3;

    // Binds wl_shm on an event queue of its own (so that buffer releases never run into the
    // program's handlers) and learns the pixel formats the compositor takes. `surface` must
    // outlive the ShmSurface.
    static Result<std::unique_ptr<ShmSurface>> create(wl_display* display, wl_surface* surface);

    ShmSurface() = default;
    ShmSurface(const ShmSurface&) = delete;
    ShmSurface& operator=(const ShmSurface&) = delete;
    ~ShmSurface() override;

    renderer::SurfaceCapabilities capabilities(const renderer::GpuContext& gpu) const override;
    void configure(const renderer::GpuContext& gpu,
                   const renderer::SurfaceConfiguration& config) override;
    // Timeout when the compositor still holds every buffer.
    renderer::AcquiredTexture acquire(const renderer::GpuContext& gpu) override;
    // Reads the frame back into the acquired buffer, attaches it, damages it whole and commits.
    void present(const renderer::GpuContext& gpu) override;

    const std::vector<std::uint32_t>& shm_formats() const { return shm_formats_; }

  private:
    struct Buffer {
        Proxy<wl_buffer> buffer;
        std::size_t offset = 0;
        bool busy = false;
    };

    static void handle_global(void* data, wl_registry* registry, std::uint32_t name,
                              const char* interface, std::uint32_t version) noexcept;
    static void handle_global_remove(void* data, wl_registry* registry,
                                     std::uint32_t name) noexcept;
    static void handle_format(void* data, wl_shm* shm, std::uint32_t format) noexcept;
    static void handle_release(void* data, wl_buffer* buffer) noexcept;

    Result<void> make_buffers(std::uint32_t width, std::uint32_t height, std::uint32_t shm_format);
    void drop_frames();

    wl_display* display_ = nullptr;
    wl_surface* surface_ = nullptr;
    std::unique_ptr<EventQueue> queue_;
    Proxy<wl_shm> shm_;
    std::optional<std::uint32_t> shm_global_;
    std::uint32_t shm_global_version_ = 0;
    std::vector<std::uint32_t> shm_formats_;

    // What the last configure set up; absent when it could not be set up.
    std::optional<renderer::SurfaceConfiguration> config_;
    std::uint32_t shm_format_ = 0;
    std::uint32_t stride_ = 0;
    gpu::Texture texture_;
    SharedMemory memory_;
    Proxy<wl_shm_pool> pool_;
    std::array<Buffer, buffer_count> buffers_;
    Buffer* acquired_ = nullptr;
    renderer::TextureReadback readback_;
    // The last frame could not be read back (reported once until one can be again).
    bool readback_failing_ = false;
};

}  // namespace duskloom::wayland
