// The state of the Wayland client: the bound globals, the output tracking and the layer surfaces
// with their renderers. Event handlers only record what happened; `apply_events` and
// `draw_due_surfaces`, which the loop calls after each dispatch, do the work.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "renderer/gpu_context.hpp"
#include "renderer/shader_program.hpp"
#include "renderer/surface_renderer.hpp"
#include "shader/shader.hpp"
#include "wayland/layer.hpp"
#include "wayland/layer_surface.hpp"
#include "wayland/output_selection.hpp"
#include "wayland/outputs.hpp"
#include "wayland/proxy.hpp"
#include "wayland/registry.hpp"
#include "wayland/shm_frame_sink.hpp"

namespace duskloom::wayland {

using Clock = std::chrono::steady_clock;

// One layer surface and what draws into it. Records live at stable addresses: the frame
// callback's listener data is the record itself. Members go in reverse order: the renderer,
// whose frames refer to the wl_surface, goes before the layer surface.
struct OutputSurface {
    // Creation time; later the time of the latest paced frame request.
    Clock::time_point last_frame;
    // The output the surface was made for (none when the compositor chose); never dereferenced,
    // only compared when an output goes away.
    wl_output* output = nullptr;
    // The output's name, for log lines.
    std::string name;
    std::unique_ptr<LayerSurface> layer_surface;
    // Maps the buffers onto the surface when their size is not the logical size times the
    // buffer scale (a fractional scale, or an output larger than the GPU draws).
    Proxy<wp_viewport> viewport;
    Proxy<wp_fractional_scale_v1> fractional_scale;
    // The compositor's preferred fractional scale in 120ths; 0 until it sends one.
    std::uint32_t preferred_scale_120 = 0;
    // The preferred scale changed since the surface was last laid out.
    bool scale_changed = false;
    // The size the compositor configured last, and how it is drawn.
    std::optional<SurfaceSize> logical;
    BufferLayout layout;
    // The surface cannot be drawn (too large without a viewporter); it stays empty.
    bool undrawable = false;
    // The frame callback requested last, until it fires.
    Proxy<wl_callback> frame_callback;
    std::optional<renderer::SurfaceRenderer> renderer;
    // The requested frame callback has fired: the surface is due to be drawn.
    bool frame_ready = false;
    // The last render showed nothing (no buffer was free); it is drawn again without a new
    // callback once one is.
    bool redraw_pending = false;
    // The output went away; the record is dropped after the dispatch.
    bool output_gone = false;
};

// Globals the program uses when the compositor offers them.
struct OptionalGlobals {
    Proxy<wp_viewporter> viewporter;
    Proxy<wp_fractional_scale_manager_v1> fractional_scale;
};

struct AppSettings {
    std::string output_name;
    std::uint32_t fps = 0;
    std::optional<std::chrono::nanoseconds> frame_interval;
    Layer layer = Layer::Background;
    // Readable once the program is asked to stop; -1 for none.
    int stop_fd = -1;
};

class AppState final : public OutputHandler {
  public:
    AppState(std::unique_ptr<Registry> registry, std::unique_ptr<OutputTracker> output_tracker,
             Proxy<wl_compositor> compositor, Proxy<zwlr_layer_shell_v1> layer_shell,
             std::unique_ptr<Shm> shm, OptionalGlobals optional,
             std::future<Result<renderer::ShaderProgram>> program, AppSettings settings,
             wl_display* display, wl_event_queue* queue);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
    // Releases the trackers, the globals, the surfaces and then the GPU context.
    ~AppState();

    // The choice of outputs at start-up, after the initial roundtrip. A surface that cannot be
    // made is an error.
    Result<void> select_outputs();
    // Acts on what the handlers recorded in the last dispatch: outputs that came or went,
    // configures (which create the GPU context, the shader program and renderers, or resize)
    // and closed surfaces. The first error ends the program.
    Result<void> apply_events();
    bool all_configured() const;
    // The first frames: asks for every surface's frame callback and draws it.
    void draw_first_frames();
    // Draws every surface whose callback has fired and whose frame interval has passed, and
    // every surface whose last frame was skipped.
    void draw_due_surfaces();
    // How long until a surface whose callback has fired may be drawn under the frame-rate cap;
    // absent when no surface waits for that.
    std::optional<std::chrono::nanoseconds> time_to_next_frame() const;

    std::size_t surface_count() const { return surfaces_.size(); }
    bool exit_requested() const { return exit_requested_; }

    void new_output(wl_output* output) override;
    void output_destroyed(wl_output* output) override;

  private:
    // Creates one layer surface on `output` (none: the compositor chooses) and appends its
    // record. Nothing is flushed.
    Result<void> attach_output(wl_output* output);
    Result<void> configure(OutputSurface& record, std::size_t index, ConfiguredSize size);
    // Sizes the surface's buffers for its logical size and scale, creating its renderer (and
    // the GPU context and shader program) the first time.
    Result<void> lay_out(OutputSurface& record, std::size_t index);
    Result<void> ensure_gpu();
    Result<void> create_renderer(OutputSurface& record, std::size_t index, std::uint32_t width,
                                 std::uint32_t height);
    std::int32_t output_scale(const OutputSurface& record) const;
    void drop_surfaces_of_gone_outputs();
    void handle_closed_surfaces();
    bool all_outputs() const;
    // wl_surface.frame on the record's surface; the callback marks the record as due.
    void request_frame(OutputSurface& record);
    void draw(OutputSurface& record, float time);
    // Whether the shader's picture changes from frame to frame (until it is compiled: yes).
    bool animated() const;
    float shader_time_now() const;

    static void handle_frame_done(void* data, wl_callback* callback, std::uint32_t time) noexcept;
    static void handle_preferred_scale(void* data, wp_fractional_scale_v1* scale,
                                       std::uint32_t scale_120) noexcept;

    std::unique_ptr<Registry> registry_;
    std::unique_ptr<OutputTracker> output_tracker_;
    Proxy<wl_compositor> compositor_;
    Proxy<zwlr_layer_shell_v1> layer_shell_;
    std::unique_ptr<Shm> shm_;
    OptionalGlobals optional_;
    std::list<OutputSurface> surfaces_;
    // Layer surfaces whose output went away, kept until the compositor closes them.
    std::vector<std::unique_ptr<LayerSurface>> retired_surfaces_;
    // Outputs announced since the last dispatch, in order.
    std::vector<wl_output*> added_outputs_;
    std::shared_ptr<renderer::GpuContext> gpu_;
    // The largest texture side the device draws.
    std::uint32_t max_texture_dimension_ = 0;
    // Compiled on a thread of its own while the connection and the GPU are set up; taken when
    // the first renderer needs it, so that a compile error comes after any connection or GPU
    // error, as it would without the head start.
    std::future<Result<renderer::ShaderProgram>> compiling_;
    std::optional<renderer::ShaderProgram> program_;
    AppSettings settings_;
    wl_display* display_ = nullptr;
    // The queue of run, on which new objects are made.
    wl_event_queue* queue_ = nullptr;
    bool exit_requested_ = false;
    // The first frames have been drawn: surfaces configured from now on draw their own first.
    bool drawing_started_ = false;
};

}  // namespace duskloom::wayland
