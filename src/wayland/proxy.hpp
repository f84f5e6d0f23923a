// Ownership of Wayland client objects: one RAII owner per proxy type, which knows how that
// object is let go (a destructor request where the protocol has one, else the client side only).
#pragma once

#include <utility>

#include <wayland-client.h>

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace duskloom::wayland {

// How each kind of object is released; specialised below for every type the program owns.
template <class T>
struct ProxyRelease;

template <class T>
class Proxy {
  public:
    Proxy() = default;
    explicit Proxy(T* object) : object_(object) {}
    ~Proxy() { reset(); }

    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;
    Proxy(Proxy&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Proxy& operator=(Proxy&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.object_, nullptr));
        return *this;
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    void reset(T* object = nullptr) {
        if (object_ != nullptr)
            ProxyRelease<T>::release(object_);
        object_ = object;
    }

  private:
    T* object_ = nullptr;
};

template <>
struct ProxyRelease<wl_display> {
    static void release(wl_display* display) { wl_display_disconnect(display); }
};
template <>
struct ProxyRelease<wl_event_queue> {
    static void release(wl_event_queue* queue) { wl_event_queue_destroy(queue); }
};
template <>
struct ProxyRelease<wl_registry> {
    static void release(wl_registry* registry) { wl_registry_destroy(registry); }
};
template <>
struct ProxyRelease<wl_compositor> {
    static void release(wl_compositor* compositor) { wl_compositor_destroy(compositor); }
};
template <>
struct ProxyRelease<wl_surface> {
    static void release(wl_surface* surface) { wl_surface_destroy(surface); }
};
template <>
struct ProxyRelease<wl_callback> {
    static void release(wl_callback* callback) { wl_callback_destroy(callback); }
};
template <>
struct ProxyRelease<wl_output> {
    static void release(wl_output* output) {
        if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(output);
        else
            wl_output_destroy(output);
    }
};
template <>
struct ProxyRelease<wl_shm> {
    static void release(wl_shm* shm) {
#ifdef WL_SHM_RELEASE_SINCE_VERSION
        if (wl_shm_get_version(shm) >= WL_SHM_RELEASE_SINCE_VERSION) {
            wl_shm_release(shm);
            return;
        }
#endif
        wl_shm_destroy(shm);
    }
};
template <>
struct ProxyRelease<wl_shm_pool> {
    static void release(wl_shm_pool* pool) { wl_shm_pool_destroy(pool); }
};
template <>
struct ProxyRelease<wl_buffer> {
    static void release(wl_buffer* buffer) { wl_buffer_destroy(buffer); }
};
template <>
struct ProxyRelease<zwlr_layer_shell_v1> {
    static void release(zwlr_layer_shell_v1* shell) {
        // The destroy request exists from version 3 on; before that only our side goes.
        if (zwlr_layer_shell_v1_get_version(shell) >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION)
            zwlr_layer_shell_v1_destroy(shell);
        else
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(shell));
    }
};
template <>
struct ProxyRelease<zwlr_layer_surface_v1> {
    static void release(zwlr_layer_surface_v1* surface) { zwlr_layer_surface_v1_destroy(surface); }
};
template <>
struct ProxyRelease<zxdg_output_manager_v1> {
    static void release(zxdg_output_manager_v1* manager) {
        zxdg_output_manager_v1_destroy(manager);
    }
};
template <>
struct ProxyRelease<wp_viewporter> {
    static void release(wp_viewporter* viewporter) { wp_viewporter_destroy(viewporter); }
};
template <>
struct ProxyRelease<wp_viewport> {
    static void release(wp_viewport* viewport) { wp_viewport_destroy(viewport); }
};
template <>
struct ProxyRelease<wp_fractional_scale_manager_v1> {
    static void release(wp_fractional_scale_manager_v1* manager) {
        wp_fractional_scale_manager_v1_destroy(manager);
    }
};
template <>
struct ProxyRelease<wp_fractional_scale_v1> {
    static void release(wp_fractional_scale_v1* scale) { wp_fractional_scale_v1_destroy(scale); }
};
template <>
struct ProxyRelease<zxdg_output_v1> {
    static void release(zxdg_output_v1* output) { zxdg_output_v1_destroy(output); }
};

}  // namespace duskloom::wayland
