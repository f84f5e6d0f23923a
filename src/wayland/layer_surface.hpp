// A wl_surface with the toolkit's per-surface tracking, and the layer surface made on it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "wayland/proxy.hpp"

namespace duskloom::wayland {

// A wl_surface that follows which outputs it is on and the compositor's preferred buffer scale
// (wl_surface version 6), the surface's own word on its scale where the compositor sends it.
class TrackedSurface {
  public:
    // Makes the surface with wl_compositor.create_surface and puts it on `queue`.
    static std::unique_ptr<TrackedSurface> create(wl_compositor* compositor, wl_event_queue* queue);

    TrackedSurface() = default;
    TrackedSurface(const TrackedSurface&) = delete;
    TrackedSurface& operator=(const TrackedSurface&) = delete;

    wl_surface* get() const { return surface_.get(); }
    const std::vector<wl_output*>& outputs() const { return outputs_; }
    // The buffer scale the compositor prefers; none until it says.
    std::optional<std::int32_t> preferred_scale() const { return preferred_scale_; }
    // Whether the preferred scale changed since the last call.
    bool take_scale_changed() { return std::exchange(scale_changed_, false); }

  private:
    static void handle_enter(void* data, wl_surface* surface, wl_output* output) noexcept;
    static void handle_leave(void* data, wl_surface* surface, wl_output* output) noexcept;
    static void handle_preferred_scale(void* data, wl_surface* surface,
                                       std::int32_t factor) noexcept;
    static void handle_preferred_transform(void* data, wl_surface* surface,
                                           std::uint32_t transform) noexcept;

    Proxy<wl_surface> surface_;
    std::vector<wl_output*> outputs_;
    std::optional<std::int32_t> preferred_scale_;
    bool scale_changed_ = false;
};

// A size the compositor configured a layer surface to, in surface coordinates (0 lets the
// client choose).
struct ConfiguredSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A zwlr_layer_surface_v1 together with its wl_surface. Each configure is acknowledged with its
// serial as it arrives and kept until the program takes it; a closed event is kept too. Going
// away destroys the layer surface, then the wl_surface.
class LayerSurface {
  public:
    static std::unique_ptr<LayerSurface> create(std::unique_ptr<TrackedSurface> surface,
                                                zwlr_layer_shell_v1* shell, wl_output* output,
                                                std::uint32_t layer, const char* name_space);

    LayerSurface() = default;
    LayerSurface(const LayerSurface&) = delete;
    LayerSurface& operator=(const LayerSurface&) = delete;
    ~LayerSurface();

    wl_surface* wl_surface_ptr() const { return surface_->get(); }
    zwlr_layer_surface_v1* get() const { return layer_surface_.get(); }
    const TrackedSurface& surface() const { return *surface_; }
    TrackedSurface& surface() { return *surface_; }

    // Whether a configure arrived that was not taken yet.
    bool configure_pending() const { return !configures_.empty(); }
    // The configures received since the last call, oldest first.
    std::vector<ConfiguredSize> take_configures() { return std::exchange(configures_, {}); }
    // Whether the compositor has closed the surface since the last call.
    bool take_closed() { return std::exchange(closed_, false); }

  private:
    static void handle_configure(void* data, zwlr_layer_surface_v1* layer_surface,
                                 std::uint32_t serial, std::uint32_t width,
                                 std::uint32_t height) noexcept;
    static void handle_closed(void* data, zwlr_layer_surface_v1* layer_surface) noexcept;

    std::unique_ptr<TrackedSurface> surface_;
    Proxy<zwlr_layer_surface_v1> layer_surface_;
    std::vector<ConfiguredSize> configures_;
    bool closed_ = false;
};

}  // namespace duskloom::wayland
