#include "wayland/layer_surface.hpp"

#include <algorithm>

namespace duskloom::wayland {

std::unique_ptr<TrackedSurface> TrackedSurface::create(wl_compositor* compositor,
                                                       wl_event_queue* queue) {
    auto tracked = std::make_unique<TrackedSurface>();
    tracked->surface_.reset(wl_compositor_create_surface(compositor));
    if (!tracked->surface_)
        return nullptr;
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(tracked->surface_.get()), queue);
    static const wl_surface_listener listener = {
        .enter = &TrackedSurface::handle_enter,
        .leave = &TrackedSurface::handle_leave,
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
        .preferred_buffer_scale = &TrackedSurface::handle_preferred_scale,
        .preferred_buffer_transform = &TrackedSurface::handle_preferred_transform,
#endif
    };
    wl_surface_add_listener(tracked->surface_.get(), &listener, tracked.get());
    return tracked;
}

void TrackedSurface::handle_enter(void* data, wl_surface*, wl_output* output) noexcept {
    auto& self = *static_cast<TrackedSurface*>(data);
    if (std::find(self.outputs_.begin(), self.outputs_.end(), output) == self.outputs_.end())
        self.outputs_.push_back(output);
}

void TrackedSurface::handle_leave(void* data, wl_surface*, wl_output* output) noexcept {
    std::erase(static_cast<TrackedSurface*>(data)->outputs_, output);
}

void TrackedSurface::handle_preferred_scale(void* data, wl_surface*, std::int32_t factor) noexcept {
    auto& self = *static_cast<TrackedSurface*>(data);
    if (factor < 1 || self.preferred_scale_ == factor)
        return;
    self.preferred_scale_ = factor;
    self.scale_changed_ = true;
}

// The program draws untransformed; the compositor turns the picture as the output needs.
void TrackedSurface::handle_preferred_transform(void*, wl_surface*, std::uint32_t) noexcept {}

std::unique_ptr<LayerSurface> LayerSurface::create(std::unique_ptr<TrackedSurface> surface,
                                                   zwlr_layer_shell_v1* shell, wl_output* output,
                                                   std::uint32_t layer, const char* name_space) {
    if (!surface)
        return nullptr;
    auto layer_surface = std::make_unique<LayerSurface>();
    layer_surface->layer_surface_.reset(
        zwlr_layer_shell_v1_get_layer_surface(shell, surface->get(), output, layer, name_space));
    layer_surface->surface_ = std::move(surface);
    if (!layer_surface->layer_surface_)
        return nullptr;
    static const zwlr_layer_surface_v1_listener listener = {
        .configure = &LayerSurface::handle_configure,
        .closed = &LayerSurface::handle_closed,
    };
    zwlr_layer_surface_v1_add_listener(layer_surface->layer_surface_.get(), &listener,
                                       layer_surface.get());
    return layer_surface;
}

LayerSurface::~LayerSurface() {
    // The role object goes before the surface it was given to.
    layer_surface_.reset();
    surface_.reset();
}

void LayerSurface::handle_configure(void* data, zwlr_layer_surface_v1* layer_surface,
                                    std::uint32_t serial, std::uint32_t width,
                                    std::uint32_t height) noexcept {
    auto& self = *static_cast<LayerSurface*>(data);
    zwlr_layer_surface_v1_ack_configure(layer_surface, serial);
    self.configures_.push_back(ConfiguredSize{width, height});
}

void LayerSurface::handle_closed(void* data, zwlr_layer_surface_v1*) noexcept {
    static_cast<LayerSurface*>(data)->closed_ = true;
}

}  // namespace duskloom::wayland
