// The state of the Wayland client: the bound globals, the output tracking and the layer surfaces
// with their renderers. Event handlers only record what happened; `apply_events` and
// `draw_due_surfaces`, which the loop calls after each dispatch, do the work with what every
// surface draws with (`Drawing`).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/layer.hpp"
#include "gpu/completion.hpp"
#include "gpu/gpu_context.hpp"
#include "renderer/pipeline.hpp"
#include "renderer/scene.hpp"
#include "renderer/surface_renderer.hpp"
#include "shader/shader.hpp"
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
    // When the latest frame was asked for; none before the first.
    std::optional<Clock::time_point> last_frame;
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
    // The preferred fractional scale changed since the surface was last laid out.
    bool scale_changed = false;
    // The size the compositor configured last, and how it is drawn.
    std::optional<SurfaceSize> logical;
    BufferLayout layout;
    // The surface cannot be drawn (too large without a viewporter); it stays empty.
    bool undrawable = false;
    // The frame callback requested last, until it fires.
    Proxy<wl_callback> frame_callback;
    std::optional<renderer::SurfaceRenderer> renderer;
    // The renderer's sink, which it owns; null without a renderer.
    ShmFrameSink* sink = nullptr;
    // The number of the frame on screen (0 before the first); a frame copied from a surface of
    // the same size keeps the number it was drawn with.
    std::uint64_t shown_frame = 0;
    // The number of the frame in flight (see SurfaceRenderer::in_flight), shown once collected.
    std::uint64_t in_flight_frame = 0;
    // A configure or a new scale came while a frame was in flight; the surface is laid out
    // again once that frame is collected.
    bool layout_pending = false;
    // The time between the surface's last two frames, the compositor's pace for it.
    Clock::duration frame_interval = std::chrono::microseconds(16'667);
    // The surface has shown frames drawn for another (said once in the log).
    bool shares_frames = false;
    // The surface is due to be drawn: its requested frame callback has fired, or it has a
    // renderer and no frame yet, or a picture that does not change has a new size. A surface
    // whose frame is in flight stays due until that frame is collected.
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

// What every surface draws with, ready once the first surface is configured: the GPU, the
// shader program's pipelines and the time origin of the shader's `time`.
struct Drawing {
    std::shared_ptr<gpu::GpuContext> gpu;
    // The passes' shaders, for a compile afresh when the cache's words are refused.
    std::vector<std::shared_ptr<const shader::PreparedShader>> shaders;
    std::shared_ptr<renderer::Scene> scene;
    Clock::time_point start;
    // The largest texture side the device draws.
    std::uint32_t max_texture_dimension = 0;
    // Says when frames in flight are done; its descriptor is one of the loop's.
    std::shared_ptr<gpu::GpuCompletion> completion;
};

struct AppSettings {
    std::string output_name;
    std::optional<std::chrono::nanoseconds> frame_interval;
    Layer layer = Layer::Background;
    // The fraction of each output's pixel size that frames are drawn at, in (0, 1].
    double render_scale = 1.0;
    // Readable once the program is asked to stop; -1 for none.
    int stop_fd = -1;
};

class AppState final : public OutputHandler {
  public:
    AppState(std::unique_ptr<Registry> registry, std::unique_ptr<OutputTracker> output_tracker,
             Proxy<wl_compositor> compositor, Proxy<zwlr_layer_shell_v1> layer_shell,
             std::unique_ptr<Shm> shm, OptionalGlobals optional, AppSettings settings,
             wl_display* display, wl_event_queue* queue);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
    // Releases the trackers, the globals and the surfaces.
    ~AppState();

    // The choice of outputs at start-up, after the initial roundtrip. A surface that cannot be
    // made is an error.
    Result<void> select_outputs();
    // Whether a surface has a configure that was not applied yet: drawing must be ready.
    bool configure_pending() const;
    // Acts on what the handlers recorded in the last dispatch, before any surface is configured:
    // outputs that came or went and closed surfaces.
    Result<void> apply_output_events();
    // Acts on everything the handlers recorded in the last dispatch: outputs that came or went,
    // configures (which create renderers, or resize) and closed surfaces. The first error ends
    // the program.
    Result<void> apply_events(Drawing& drawing);
    bool all_configured() const;
    // Draws every surface that is due and whose frame interval has passed (asking for its next
    // frame callback first), and every surface whose last frame was skipped; not a surface
    // whose frame is still in flight.
    void draw_due_surfaces(const Drawing& drawing);
    // Shows every frame in flight that the GPU has finished; the loop calls it after each
    // dispatch (the completion's descriptor wakes it).
    void collect_frames(const Drawing& drawing);
    // Whether a surface's frame is still in flight.
    bool frames_in_flight() const;
    // Draws `scene` on every surface from its next frame on, in place of the drawing's scene,
    // whose shaders become `shaders`. Every surface's renderer is made first; when one cannot
    // be, nothing changes and the error says why.
    Result<void> replace_scene(Drawing& drawing, std::shared_ptr<renderer::Scene> scene,
                               std::vector<std::shared_ptr<const shader::PreparedShader>> shaders);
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
    Result<void> attach_added_outputs();
    // Sizes the surface's buffers for its logical size and scale, creating its renderer the
    // first time.
    Result<void> lay_out(Drawing& drawing, OutputSurface& record, std::size_t index);
    Result<void> create_renderer(Drawing& drawing, OutputSurface& record, std::size_t index,
                                 std::uint32_t width, std::uint32_t height);
    std::int32_t output_scale(const OutputSurface& record) const;
    void drop_surfaces_of_gone_outputs();
    void handle_closed_surfaces();
    // wl_surface.frame on the record's surface; the callback marks the record as due.
    void request_frame(OutputSurface& record);
    void draw(const Drawing& drawing, OutputSurface& record, float time);
    // The surface whose frames `record` shows: the first surface of the same pixel size and
    // format that is being drawn (it was due within its last few intervals), which may be
    // `record` itself. Only that one draws; its passes' pictures are the ones that go on.
    const OutputSurface& drawing_surface(const OutputSurface& record, Clock::time_point now) const;
    // Draws a frame on `record`, or shows the one drawn for the surface that draws for it.
    void present(const Drawing& drawing, OutputSurface& record, Clock::time_point now,
                 const std::function<float()>& time);
    // Shows the frame of `from` on `record` as a copy when it is new there; else commits
    // nothing new, which still carries the frame callback asked for.
    void show_shared(OutputSurface& record, const OutputSurface& from);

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
    AppSettings settings_;
    wl_display* display_ = nullptr;
    // The queue of run, on which new objects are made.
    wl_event_queue* queue_ = nullptr;
    bool exit_requested_ = false;
    // The number of the next frame drawn, over every surface.
    std::uint64_t next_frame_ = 1;
};

}  // namespace duskloom::wayland
