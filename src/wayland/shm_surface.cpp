#include "wayland/shm_surface.hpp"

#include <climits>
#include <cstring>
#include <string_view>

#include "log/log.hpp"
#include "renderer/gpu_context.hpp"
#include "wayland/shm_format.hpp"

namespace duskloom::wayland {

namespace {

using renderer::AcquiredTexture;
using renderer::AcquireStatus;

bool same_frames(const renderer::SurfaceConfiguration& a, const renderer::SurfaceConfiguration& b) {
    return a.width == b.width && a.height == b.height && a.format == b.format &&
           a.usage == b.usage && a.alpha_mode == b.alpha_mode && a.view_formats == b.view_formats;
}

}  // namespace

Result<std::unique_ptr<ShmSurface>> ShmSurface::create(wl_display* display, wl_surface* surface) {
    auto self = std::make_unique<ShmSurface>();
    self->display_ = display;
    self->surface_ = surface;
    auto queue = create_event_queue(display);
    if (!queue)
        return std::unexpected(std::move(queue.error()));
    self->queue_ = std::move(*queue);

    // A registry of our own, just long enough to find wl_shm.
    Proxy<wl_registry> registry(wl_display_get_registry(self->queue_->wrapper));
    if (!registry)
        return fail("cannot get the registry: {}", connection_error(display));
    static const wl_registry_listener registry_listener = {
        .global = &ShmSurface::handle_global,
        .global_remove = &ShmSurface::handle_global_remove,
    };
    wl_registry_add_listener(registry.get(), &registry_listener, self.get());
    if (auto done = roundtrip(display, self->queue_->queue.get()); !done)
        return std::unexpected(std::move(done.error()).context("listing the globals"));
    if (!self->shm_global_)
        return fail("the compositor offers no wl_shm");

    const auto version = bind_version(self->shm_global_version_, 1,
                                      static_cast<std::uint32_t>(wl_shm_interface.version));
    self->shm_.reset(static_cast<wl_shm*>(
        wl_registry_bind(registry.get(), *self->shm_global_, &wl_shm_interface, version)));
    if (!self->shm_)
        return fail("cannot bind wl_shm: {}", connection_error(display));
    static const wl_shm_listener shm_listener = {.format = &ShmSurface::handle_format};
    wl_shm_add_listener(self->shm_.get(), &shm_listener, self.get());
    if (auto done = roundtrip(display, self->queue_->queue.get()); !done)
        return std::unexpected(std::move(done.error()).context("learning the pixel formats"));
    return self;
}

ShmSurface::~ShmSurface() {
    // Everything on the private queue goes before the queue itself.
    drop_frames();
    texture_.reset();
    shm_.reset();
    queue_.reset();
}

void ShmSurface::drop_frames() {
    acquired_ = nullptr;
    for (Buffer& buffer : buffers_)
        buffer = Buffer{};
    pool_.reset();
    memory_ = SharedMemory{};
}

void ShmSurface::handle_global(void* data, wl_registry*, std::uint32_t name, const char* interface,
                               std::uint32_t version) noexcept {
    auto& self = *static_cast<ShmSurface*>(data);
    if (interface != nullptr && std::string_view(interface) == wl_shm_interface.name &&
        !self.shm_global_) {
        self.shm_global_ = name;
        self.shm_global_version_ = version;
    }
}

void ShmSurface::handle_global_remove(void*, wl_registry*, std::uint32_t) noexcept {}

void ShmSurface::handle_format(void* data, wl_shm*, std::uint32_t format) noexcept {
    static_cast<ShmSurface*>(data)->shm_formats_.push_back(format);
}

void ShmSurface::handle_release(void* data, wl_buffer*) noexcept {
    static_cast<Buffer*>(data)->busy = false;
}

renderer::SurfaceCapabilities ShmSurface::capabilities(const renderer::GpuContext&) const {
    return shm_capabilities(shm_formats_);
}

void ShmSurface::configure(const renderer::GpuContext& gpu,
                           const renderer::SurfaceConfiguration& config) {
    acquired_ = nullptr;
    if (config_ && same_frames(*config_, config) && texture_) {
        // Only the pacing settings changed (or nothing at all): the frames stay.
        config_ = config;
        return;
    }
    config_.reset();
    drop_frames();
    texture_.reset();

    const auto shm_format = shm_format_for(config.format, config.alpha_mode, shm_formats_);
    if (!shm_format) {
        log::error(log::renderer, "cannot present texture format {:#x} through shared memory",
                   static_cast<std::uint32_t>(config.format));
        return;
    }
    if (config.width == 0 || config.height == 0) {
        log::error(log::renderer, "cannot present frames of {}x{}", config.width, config.height);
        return;
    }
    if (auto made = make_buffers(config.width, config.height, *shm_format); !made) {
        log::error(log::renderer, "cannot set up shared-memory frames of {}x{}: {}", config.width,
                   config.height, made.error().message());
        drop_frames();
        return;
    }
    texture_ = renderer::create_frame_texture(gpu, config, "frame");
    if (!texture_) {
        drop_frames();
        return;
    }
    shm_format_ = *shm_format;
    config_ = config;
}

Result<void> ShmSurface::make_buffers(std::uint32_t width, std::uint32_t height,
                                      std::uint32_t shm_format) {
    const std::uint64_t stride = std::uint64_t{width} * 4;
    const std::uint64_t frame_size = stride * height;
    const std::uint64_t pool_size = frame_size * buffer_count;
    if (stride > INT32_MAX || pool_size > INT32_MAX)
        return fail("{}x{} is too large for shared-memory buffers", width, height);
    auto memory = SharedMemory::create(static_cast<std::size_t>(pool_size));
    if (!memory)
        return std::unexpected(std::move(memory.error()));
    memory_ = std::move(*memory);
    pool_.reset(wl_shm_create_pool(shm_.get(), memory_.fd(), static_cast<std::int32_t>(pool_size)));
    if (!pool_)
        return fail("cannot create a shared-memory pool: {}", connection_error(display_));
    static const wl_buffer_listener listener = {.release = &ShmSurface::handle_release};
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
        Buffer& buffer = buffers_[i];
        buffer.offset = static_cast<std::size_t>(frame_size * i);
        buffer.busy = false;
        buffer.buffer.reset(wl_shm_pool_create_buffer(
            pool_.get(), static_cast<std::int32_t>(buffer.offset), static_cast<std::int32_t>(width),
            static_cast<std::int32_t>(height), static_cast<std::int32_t>(stride), shm_format));
        if (!buffer.buffer)
            return fail("cannot create a shared-memory buffer: {}", connection_error(display_));
        wl_buffer_add_listener(buffer.buffer.get(), &listener, &buffer);
    }
    stride_ = static_cast<std::uint32_t>(stride);
    return {};
}

AcquiredTexture ShmSurface::acquire(const renderer::GpuContext&) {
    acquired_ = nullptr;
    if (!config_)
        return {AcquireStatus::Error, nullptr};
    // Releases the compositor sent arrive on our queue; take them in now.
    (void)wl_display_dispatch_queue_pending(display_, queue_->queue.get());
    for (Buffer& buffer : buffers_) {
        if (!buffer.busy) {
            acquired_ = &buffer;
            return {AcquireStatus::Optimal, &texture_};
        }
    }
    return {AcquireStatus::Timeout, nullptr};
}

void ShmSurface::present(const renderer::GpuContext& gpu) {
    Buffer* buffer = std::exchange(acquired_, nullptr);
    if (buffer == nullptr || !config_)
        return;
    const std::size_t frame_size = std::size_t{stride_} * config_->height;
    const auto target = memory_.bytes().subspan(buffer->offset, frame_size);
    const auto order = shm_format_is_bgra(shm_format_) ? renderer::ChannelOrder::Bgra
                                                       : renderer::ChannelOrder::Rgba;
    if (auto read = readback_.read(gpu, texture_, config_->format, config_->width, config_->height,
                                   target, stride_, order);
        !read) {
        if (!readback_failing_)
            log::error(log::renderer, "cannot read the frame back: {}", read.error().message());
        readback_failing_ = true;
        // The previous frame stays; the commit still carries the pending frame callback, so
        // that drawing goes on.
        wl_surface_commit(surface_);
        return;
    }
    readback_failing_ = false;
    wl_surface_attach(surface_, buffer->buffer.get(), 0, 0);
    if (wl_surface_get_version(surface_) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION)
        wl_surface_damage_buffer(surface_, 0, 0, INT32_MAX, INT32_MAX);
    else
        wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(surface_);
    buffer->busy = true;
}

}  // namespace duskloom::wayland
