// The state of the Wayland client: the bound globals, the output tracking, the layer surfaces
// with their renderers, and the handlers of the events that change them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "renderer/gpu_context.hpp"
#include "renderer/surface_renderer.hpp"
#include "shader/shader.hpp"
#include "wayland/layer.hpp"
#include "wayland/layer_surface.hpp"
#include "wayland/outputs.hpp"
#include "wayland/proxy.hpp"
#include "wayland/registry.hpp"

namespace duskloom::wayland {

// One layer surface and what draws into it. Members go in reverse order: the renderer, whose
// frames refer to the wl_surface, goes before the layer surface.
struct OutputSurface {
    // Creation time; later the time of the latest paced frame request.
    std::chrono::steady_clock::time_point last_frame;
    // The wl_surface's client-side object, for the renderer.
    void* surface_ptr = nullptr;
    // The output the surface was made for (none when the compositor chose); never dereferenced,
    // only compared when an output goes away.
    wl_output* output = nullptr;
    std::unique_ptr<LayerSurface> layer_surface;
    // The frame callback requested last, until it fires.
    Proxy<wl_callback> frame_callback;
    std::optional<renderer::SurfaceRenderer> renderer;
    // The requested frame callback has fired: the surface is due to be drawn.
    bool frame_ready = false;
    // The last render presented nothing; the surface is drawn again without a new callback.
    bool redraw_pending = false;
};

class AppState final : public OutputHandler, public LayerSurfaceHandler {
  public:
    AppState(std::unique_ptr<Registry> registry, std::unique_ptr<OutputTracker> output_tracker,
             Proxy<wl_compositor> compositor, Proxy<zwlr_layer_shell_v1> layer_shell,
             shader::PreparedShader shader, std::string output_name, wl_display* display,
             wl_event_queue* queue, std::uint32_t fps,
             std::optional<std::chrono::nanoseconds> frame_interval, Layer layer);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
    // Releases the trackers, the globals, the surfaces and then the GPU context.
    ~AppState();

    // Creates one layer surface on `output` (none: the compositor chooses) and appends its
    // record. Nothing is flushed.
    void attach_output(wl_event_queue* queue, wl_output* output);
    // The choice of outputs at start-up, after the initial roundtrip.
    void select_outputs(wl_event_queue* queue);
    // wl_surface.frame on the record's surface; the callback marks the record as due.
    void request_frame(OutputSurface& record);
    // The frame callback of `surface` fired.
    void frame_done(wl_surface* surface);
    bool all_configured() const;

    void new_output(wl_output* output) override;
    void output_destroyed(wl_output* output) override;
    void configure(LayerSurface& layer_surface, std::uint32_t width, std::uint32_t height,
                   std::uint32_t serial) override;
    void closed(LayerSurface& layer_surface) override;

    std::unique_ptr<Registry> registry;
    std::unique_ptr<OutputTracker> output_tracker;
    Proxy<wl_compositor> compositor;
    Proxy<zwlr_layer_shell_v1> layer_shell;
    std::vector<OutputSurface> surfaces;
    // Layer surfaces whose output went away, kept until the compositor closes them.
    std::vector<std::unique_ptr<LayerSurface>> retired_surfaces;
    std::shared_ptr<renderer::GpuContext> gpu;
    shader::PreparedShader shader;
    std::string output_name;
    wl_display* display = nullptr;
    // The queue of run, on which new objects are made.
    wl_event_queue* queue = nullptr;
    std::uint32_t fps = 0;
    std::optional<std::chrono::nanoseconds> frame_interval;
    Layer layer = Layer::Background;
    bool exit_requested = false;
    // The first frames have been drawn: surfaces configured from now on draw their own first.
    bool drawing_started = false;

  private:
    static void handle_frame_done(void* data, wl_callback* callback, std::uint32_t time) noexcept;
};

}  // namespace duskloom::wayland
