/*
 * Turns what the compositor reports into drawn surfaces: outputs become records in `surfaces_`,
 * configures and scale changes become buffer layouts, and frame callbacks become frames or copies
 * of frames. Listener callbacks leave flags and lists behind; `apply_events` then drops records of
 * gone outputs, attaches new ones, and goes through `lay_out` to `create_renderer` before it looks
 * at closed surfaces. `draw_due_surfaces` afterwards picks the due records and sends each through
 * `present` to `draw` or `show_shared`. Frame numbers link the two halves, since they tell whether
 * a surface of equal size already shows a picture. Each loop pass therefore has to apply events
 * before it draws, and collect finished frames for a busy surface to become drawable again.
 */
#include "wayland/app_state.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "log/log.hpp"
#include "renderer/uniforms.hpp"
#include "wayland/connection.hpp"
#include "wayland/frame_pacing.hpp"
#include "wayland/output_selection.hpp"

namespace duskloom::wayland {

namespace {

constexpr const char* layer_namespace = "duskloom";
constexpr std::uint32_t all_edges =
    ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;

// Falls back to a placeholder both when the tracker knows nothing of the output and when the
// output has no name, so log lines can use the result unchecked.
std::string output_label(const OutputTracker& tracker, wl_output* output) {
    const auto info = tracker.info(output);
    return info && info->name ? *info->name : "<unnamed>";
}

}  // namespace

AppState::AppState(std::unique_ptr<Registry> registry,
                   std::unique_ptr<OutputTracker> output_tracker, Proxy<wl_compositor> compositor,
                   Proxy<zwlr_layer_shell_v1> layer_shell, std::unique_ptr<Shm> shm,
                   OptionalGlobals optional, AppSettings settings, wl_display* display,
                   wl_event_queue* queue)
    : registry_(std::move(registry)),
      output_tracker_(std::move(output_tracker)),
      compositor_(std::move(compositor)),
      layer_shell_(std::move(layer_shell)),
      shm_(std::move(shm)),
      optional_(std::move(optional)),
      settings_(std::move(settings)),
      display_(display),
      queue_(queue) {
    // The tracker keeps this raw pointer for its callbacks, so the object has to stay at one
    // address. The deleted copy constructor rules out moving it as well.
    output_tracker_->set_handler(this);
}

AppState::~AppState() {
    // The registry and the tracker go first: the tracker holds a pointer to this object as its
    // handler, and no output should be announced while the rest is taken apart.
    registry_.reset();
    output_tracker_.reset();
    compositor_.reset();
    layer_shell_.reset();
    // Each record lets its renderer (and with it its frames) go before its layer surface; all
    // go before the shared-memory global.
    surfaces_.clear();
    // These have lost their renderers already, so only the layer surfaces themselves are left to
    // release.
    retired_surfaces_.clear();
    // The optional managers go after the records, whose viewports and fractional-scale objects
    // were made from them.
    optional_ = OptionalGlobals{};
    shm_.reset();
}

// Gives a new wl_surface its layer role, sets the role's state and commits it, and only then
// appends a record. A failure before that point leaves `surfaces_` as it was. The renderer comes
// later, in `lay_out`, since no size is known yet.
Result<void> AppState::attach_output(wl_output* output) {
    auto surface = TrackedSurface::create(compositor_.get(), queue_);
    if (!surface) {
        log::error(log::wayland, "cannot create a surface");
        return fail("cannot create a surface");
    }
    auto layer_surface =
        LayerSurface::create(std::move(surface), layer_shell_.get(), output,
                             static_cast<std::uint32_t>(settings_.layer), layer_namespace);
    if (!layer_surface) {
        log::error(log::wayland, "cannot create a layer surface");
        return fail("cannot create a layer surface");
    }
    zwlr_layer_surface_v1* role = layer_surface->get();
    zwlr_layer_surface_v1_set_anchor(role, all_edges);
    // An exclusive zone of -1 asks the compositor not to shift the surface for panels that reserve
    // space, so it reaches the output's edges underneath them.
    zwlr_layer_surface_v1_set_exclusive_zone(role, -1);
    // Zero in both directions leaves the size to the compositor. The protocol allows this only
    // with opposite edges anchored, which is why all four are set above.
    zwlr_layer_surface_v1_set_size(role, 0, 0);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        role, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    // A commit without a buffer asks for the first configure.
    wl_surface_commit(layer_surface->wl_surface_ptr());

    // The list keeps an element where it is while others are added or erased. That matters here
    // because the address of this record becomes listener data below.
    OutputSurface& record = surfaces_.emplace_back();
    record.output = output;
    record.name = output != nullptr ? output_label(*output_tracker_, output) : "<any>";
    record.layer_surface = std::move(layer_surface);
    if (optional_.fractional_scale) {
        // Static because libwayland keeps the pointer to the listener and does not copy the table;
        // a local one would be gone by the first event.
        static const wp_fractional_scale_v1_listener listener = {
            .preferred_scale = &AppState::handle_preferred_scale,
        };
        record.fractional_scale.reset(wp_fractional_scale_manager_v1_get_fractional_scale(
            optional_.fractional_scale.get(), record.layer_surface->wl_surface_ptr()));
        if (record.fractional_scale)
            wp_fractional_scale_v1_add_listener(record.fractional_scale.get(), &listener, &record);
    }
    return {};
}

// Empties the list before attaching, so an output is attached once per announcement. When one
// fails, those after it are not kept for another try.
Result<void> AppState::attach_added_outputs() {
    for (wl_output* output : std::exchange(added_outputs_, {})) {
        log::info(log::wayland, "attaching output: {}", output_label(*output_tracker_, output));
        if (auto attached = attach_output(output); !attached)
            return attached;
    }
    return {};
}

// Stores the scale in 120ths, so 180 stands for 1.5. A repeated value leaves the flag alone and so
// causes no new layout.
void AppState::handle_preferred_scale(void* data, wp_fractional_scale_v1*,
                                      std::uint32_t scale_120) noexcept {
    auto& record = *static_cast<OutputSurface*>(data);
    if (record.preferred_scale_120 != scale_120) {
        record.preferred_scale_120 = scale_120;
        record.scale_changed = true;
    }
}

// Ends in one of three ways: a surface for each announced output, one on the named output, or one
// with a null output, where the compositor chooses. The last also serves when every output is
// wanted but none is there.
Result<void> AppState::select_outputs() {
    if (selects_all_outputs(settings_.output_name)) {
        // Every output known by now has announced itself through new_output.
        if (auto attached = attach_added_outputs(); !attached)
            return attached;
        if (surfaces_.empty())
            return attach_output(nullptr);
        return {};
    }
    // `names` runs parallel to `outputs`, so the index found in one is used in the other. An
    // output without information still takes a place, as an absent name, to keep the two aligned.
    const std::vector<wl_output*> outputs = output_tracker_->outputs();
    std::vector<std::optional<std::string>> names;
    names.reserve(outputs.size());
    for (wl_output* output : outputs) {
        const auto info = output_tracker_->info(output);
        names.push_back(info ? info->name : std::nullopt);
    }
    if (const auto found = find_output(settings_.output_name, names)) {
        log::info(log::wayland, "matched output: {}", *names[*found]);
        return attach_output(outputs[*found]);
    }
    log::warn(log::wayland, "output '{}' not found; using default", settings_.output_name);
    log::warn(log::wayland, "{}", outputs_here(names));
    return attach_output(nullptr);
}

void AppState::new_output(wl_output* output) {
    // An output that comes later gets a surface only when every output is wanted.
    if (selects_all_outputs(settings_.output_name))
        added_outputs_.push_back(output);
}

// Null is turned away because records on the compositor's choice of output hold null too and would
// all be marked as gone.
void AppState::output_destroyed(wl_output* output) {
    if (output == nullptr)
        return;
    // An output that came and went before the lists were worked through must not be attached: its
    // pointer no longer names a live object.
    std::erase(added_outputs_, output);
    for (OutputSurface& record : surfaces_)
        if (record.output == output)
            record.output_gone = true;
}

bool AppState::configure_pending() const {
    return std::ranges::any_of(surfaces_, [](const OutputSurface& record) {
        return record.layer_surface->configure_pending();
    });
}

// The part of `apply_events` that needs no `Drawing`. Configures stay queued in their layer
// surfaces until `apply_events` takes them.
Result<void> AppState::apply_output_events() {
    drop_surfaces_of_gone_outputs();
    if (auto attached = attach_added_outputs(); !attached)
        return attached;
    handle_closed_surfaces();
    return {};
}

Result<void> AppState::apply_events(Drawing& drawing) {
    drop_surfaces_of_gone_outputs();
    if (auto attached = attach_added_outputs(); !attached)
        return attached;
    // Counts records in list order and serves only log and error texts; it shifts when an earlier
    // record is erased, so it does not identify a surface for long.
    std::size_t index = 0;
    for (OutputSurface& record : surfaces_) {
        // A surface whose frame is in flight keeps its buffers until the frame is shown: only
        // the last size is laid out then.
        const bool in_flight = record.renderer && record.renderer->in_flight();
        // With no frame in flight each queued size is laid out in turn. With one in flight, sizes
        // of 1920x1080 and then 2560x1440 leave just the second in `logical`, and `layout_pending`
        // carries it to a later call.
        for (const ConfiguredSize size : record.layer_surface->take_configures()) {
            record.logical = surface_size(size.width, size.height);
            record.layout_pending = true;
            if (in_flight)
                continue;
            record.layout_pending = false;
            if (auto done = lay_out(drawing, record, index); !done)
                return done;
        }
        // Both flags are read into variables first. Joined directly in the condition, the second
        // would be skipped whenever the first is set, and would then cause another layout on the
        // next pass.
        const bool fractional_changed = std::exchange(record.scale_changed, false);
        const bool surface_changed = record.layer_surface->surface().take_scale_changed();
        // A record without a renderer needs no mark: its next configure goes through `lay_out`,
        // which reads the current scales itself.
        if ((fractional_changed || surface_changed) && record.renderer)
            record.layout_pending = true;
        if (record.layout_pending && !in_flight && record.logical) {
            record.layout_pending = false;
            if (auto done = lay_out(drawing, record, index); !done)
                return done;
        }
        ++index;
    }
    handle_closed_surfaces();
    return {};
}

// A closed surface is erased when every output is wanted. With a single chosen output it stays in
// the list and asks for the program to end instead.
void AppState::handle_closed_surfaces() {
    for (auto it = surfaces_.begin(); it != surfaces_.end();) {
        if (!it->layer_surface->take_closed()) {
            ++it;
            continue;
        }
        log::info(log::wayland, "layer surface closed");
        if (!selects_all_outputs(settings_.output_name)) {
            exit_requested_ = true;
            ++it;
            continue;
        }
        // With every output wanted, the others keep drawing; the output gets a new surface
        // when it comes back.
        log::info(log::wayland, "output {} no longer drawn", it->name);
        // Erasing runs the record's whole teardown, and the returned iterator continues the walk,
        // as the old one is no longer valid.
        it = surfaces_.erase(it);
    }
    // Only the single-output mode puts surfaces here, so a close among them means that nothing is
    // left to draw on.
    for (auto& layer_surface : retired_surfaces_) {
        if (layer_surface->take_closed()) {
            log::info(log::wayland, "layer surface closed");
            exit_requested_ = true;
        }
    }
}

// Acts on the flags set by `output_destroyed`. With every output wanted the record goes together
// with its layer surface; otherwise the layer surface is moved to `retired_surfaces_` before the
// record is erased.
void AppState::drop_surfaces_of_gone_outputs() {
    for (auto it = surfaces_.begin(); it != surfaces_.end();) {
        if (!it->output_gone) {
            ++it;
            continue;
        }
        log::info(log::wayland, "output {} went away", it->name);
        if (!selects_all_outputs(settings_.output_name)) {
            // The surface stops drawing at once: its renderer goes first. The layer surface
            // stays until the compositor has closed it, which ends the program.
            it->renderer.reset();
            // The sink belonged to the renderer just destroyed, so the pointer would dangle.
            it->sink = nullptr;
            // The callback's listener data is this record, which is about to be freed while the
            // layer surface lives on.
            it->frame_callback.reset();
            retired_surfaces_.push_back(std::move(it->layer_surface));
        }
        it = surfaces_.erase(it);
    }
}

// Gives the whole-number scale handed to `buffer_layout`, next to the fractional one kept in the
// record.
std::int32_t AppState::output_scale(const OutputSurface& record) const {
    // The surface's own preferred scale where the compositor sends one; else its outputs'.
    if (const auto preferred = record.layer_surface->surface().preferred_scale())
        return *preferred;
    // An output the tracker has no information on counts as scale 1.
    const auto scale_of = [&](wl_output* output) {
        const auto info = output_tracker_->info(output);
        return info ? info->scale : 1;
    };
    if (record.output != nullptr)
        return scale_of(record.output);
    // On the compositor's choice of output: the outputs the surface is on.
    std::int32_t scale = 1;
    // The largest scale wins, so a surface on outputs of scale 1 and 2 gets 2 and is sharp on
    // both. On no output yet, it gets 1.
    for (wl_output* output : record.layer_surface->surface().outputs())
        scale = std::max(scale, scale_of(output));
    return scale;
}

// Needs `record.logical` to be set and no frame in flight, which `apply_events` sees to. Works out
// the buffer size, sends the matching scale and viewport, and then resizes the renderer or creates
// it.
Result<void> AppState::lay_out(Drawing& drawing, OutputSurface& record, std::size_t index) {
    const SurfaceSize logical = *record.logical;
    const DrawLimits limits{
        .max_dimension = drawing.max_texture_dimension,
        .max_frame_bytes = ShmFrameSink::max_frame_bytes,
        .viewporter = static_cast<bool>(optional_.viewporter),
    };
    const auto layout = buffer_layout(logical, output_scale(record), record.preferred_scale_120,
                                      settings_.render_scale, limits);
    // Logged on the first refusal only, until a layout succeeds again. The mark lets
    // `all_configured` count the surface as settled although it has no renderer.
    if (!layout) {
        if (!record.undrawable)
            log::error(log::wayland,
                       "output {} ({}x{}) is larger than the GPU can draw and the compositor "
                       "cannot scale it; it stays empty",
                       index, logical.width, logical.height);
        record.undrawable = true;
        record.renderer.reset();
        record.sink = nullptr;
        return {};
    }
    record.undrawable = false;
    wl_surface* surface = record.layer_surface->wl_surface_ptr();
    // Compared with the previous layout, so this has to run before `record.layout` is overwritten.
    // Without a renderer it is sent regardless. Like the viewport's size, it takes effect with the
    // surface's next commit.
    if (layout->buffer_scale != record.layout.buffer_scale || !record.renderer)
        wl_surface_set_buffer_scale(surface, layout->buffer_scale);
    // The destination is in logical units: a 1920x1080 buffer with a logical size of 1280x720 is
    // shown at 1280x720.
    if (layout->viewport) {
        if (!record.viewport)
            record.viewport.reset(wp_viewporter_get_viewport(optional_.viewporter.get(), surface));
        if (record.viewport)
            wp_viewport_set_destination(record.viewport.get(),
                                        static_cast<std::int32_t>(logical.width),
                                        static_cast<std::int32_t>(logical.height));
    } else if (record.viewport) {
        // A destination of -1 by -1 unsets it. The viewport object is kept for the next layout
        // that needs one, as a surface may have only one at a time.
        wp_viewport_set_destination(record.viewport.get(), -1, -1);
    }
    record.layout = *layout;

    if (record.renderer) {
        // A new size drops the frames, and with them the one on screen to share; the size
        // drawn is said as it was at the first configure.
        if (layout->width != record.renderer->width() ||
            layout->height != record.renderer->height()) {
            // Zero means that no frame is shown. Surfaces that would copy from this one then draw
            // for themselves, and a shared frame counts as new here.
            record.shown_frame = 0;
            log::info(log::wayland, "output {} configured: {}x{}", index, layout->width,
                      layout->height);
        }
        if (auto resized = record.renderer->resize(*drawing.gpu, layout->width, layout->height);
            !resized)
            return std::unexpected(std::move(resized.error())
                                       .context(fmt::format("failed to resize output {}", index)));
        // An animated surface is drawn at its new size on its next callback; one that does not
        // change is drawn once more now.
        if (!drawing.scene->animated() && !record.frame_ready) {
            log::debug(log::wayland, "output {}: drawing again at {}x{}", record.name,
                       layout->width, layout->height);
            record.frame_ready = true;
        }
        return {};
    }
    return create_renderer(drawing, record, index, layout->width, layout->height);
}

// Makes the sink and the renderer, with one more try when the scene came from the shader cache.
// Success leaves the record due for its first frame.
Result<void> AppState::create_renderer(Drawing& drawing, OutputSurface& record, std::size_t index,
                                       std::uint32_t width, std::uint32_t height) {
    // Each call builds a new sink, because an earlier attempt has already moved its own into the
    // renderer.
    const auto make = [&] {
        auto sink = std::make_unique<ShmFrameSink>(
            display_, *shm_, record.layer_surface->wl_surface_ptr(),
            [stop_fd = settings_.stop_fd] { return readable(stop_fd); },
            gpu::FrameWait::default_limit, drawing.completion);
        // Taken before the move below; moving the owning pointer does not move the sink, so the
        // address stays good for as long as the renderer keeps it.
        record.sink = sink.get();
        return renderer::SurfaceRenderer::create(*drawing.gpu, std::move(sink), width, height,
                                                 drawing.scene);
    };
    auto made = make();
    if (!made && drawing.scene->from_cache()) {
        // The cache is a hint: words it kept that the GPU layer refuses are compiled again from
        // the source, once, over the cache's entries.
        log::debug(log::wayland, "the cached shader was refused ({}); compiling it again",
                   made.error().message());
        auto& passes = drawing.scene->passes();
        // Pass and shader are matched by index, so `drawing.shaders` must have the order of the
        // scene's passes. Passes compiled from source are left as they are. The scene is shared,
        // so surfaces created later use the new pipelines too.
        for (std::size_t pass = 0; pass < passes.size(); ++pass) {
            if (!passes[pass].pipelines.program().from_cache)
                continue;
            auto fresh = compiler::ShaderProgram::prepare(
                *drawing.shaders[pass], compiler::ShaderProgram::CachedWords::Replace);
            if (!fresh)
                return std::unexpected(std::move(fresh.error()));
            passes[pass].pipelines = renderer::PipelineSet(std::move(*fresh));
        }
        // A second failure is final: it falls through to the error below.
        made = make();
    }
    if (!made) {
        log::error(log::wayland, "failed to create surface renderer for output {}: {}", index,
                   made.error().message());
        return std::unexpected(
            std::move(made.error())
                .context(fmt::format("failed to create surface renderer for output {}", index)));
    }
    record.renderer.emplace(std::move(*made));
    record.shown_frame = 0;
    log::info(log::wayland, "output {} configured: {}x{}", index, width, height);
    // The first frame needs no callback.
    record.frame_ready = true;
    return {};
}

// Works in two rounds so that a failure leaves the old scene running everywhere: the first builds
// every new renderer on the side, the second swaps them in.
Result<void> AppState::replace_scene(
    Drawing& drawing, std::shared_ptr<renderer::Scene> scene,
    std::vector<std::shared_ptr<const shader::PreparedShader>> shaders) {
    std::vector<renderer::SurfaceRenderer> fresh;
    for (const OutputSurface& record : surfaces_) {
        if (!record.renderer)
            continue;
        auto made = record.renderer->with_scene(*drawing.gpu, scene);
        if (!made)
            return std::unexpected(
                std::move(made.error())
                    .context(fmt::format("cannot draw on output {}", record.name)));
        fresh.push_back(std::move(*made));
    }
    // `fresh` holds one renderer for each record that has one, in list order. With three records
    // of which the second is undrawable it holds two, for the first and the third, so both loops
    // must skip by the same test.
    auto next = fresh.begin();
    for (OutputSurface& record : surfaces_) {
        if (!record.renderer)
            continue;
        record.renderer->replace_with(std::move(*next++));
        // An animated picture's next frame comes with its callback; one that waits for none
        // is drawn now.
        if (!record.frame_callback)
            record.frame_ready = true;
    }
    // Records without a renderer need no swap: `create_renderer` reads the scene from here when
    // they get one.
    drawing.scene = std::move(scene);
    drawing.shaders = std::move(shaders);
    return {};
}

// A surface counts once it has a renderer or was found undrawable. With no surfaces at all the
// answer is true.
bool AppState::all_configured() const {
    return std::ranges::all_of(surfaces_, [](const OutputSurface& record) {
        return record.renderer.has_value() || record.undrawable;
    });
}

// The request belongs to the surface's next commit, so a commit has to follow or the callback
// never fires. Both paths of `present` can supply it.
void AppState::request_frame(OutputSurface& record) {
    static const wl_callback_listener listener = {.done = &AppState::handle_frame_done};
    record.frame_callback.reset(wl_surface_frame(record.layer_surface->wl_surface_ptr()));
    if (record.frame_callback)
        wl_callback_add_listener(record.frame_callback.get(), &listener, &record);
}

// A frame callback fires once, so its proxy is released here. The empty slot also tells
// `replace_scene` that no callback is awaited.
void AppState::handle_frame_done(void* data, wl_callback*, std::uint32_t) noexcept {
    auto& record = *static_cast<OutputSurface*>(data);
    record.frame_callback.reset();
    record.frame_ready = true;
}

void AppState::draw(const Drawing& drawing, OutputSurface& record, float time) {
    // A number is used up only when something was drawn. If the next number is 7 and the frame
    // goes in flight, `in_flight_frame` becomes 7 while `shown_frame` stays at the picture still
    // on screen, until `collect_frames` moves the 7 over.
    record.redraw_pending = !record.renderer->render(*drawing.gpu, time);
    if (!record.redraw_pending) {
        if (record.renderer->in_flight())
            record.in_flight_frame = next_frame_++;
        else
            record.shown_frame = next_frame_++;
    }
    if (!drawing.scene->animated() && !record.redraw_pending)
        log::debug(log::wayland,
                   "output {}: the picture does not change; drawing stops until "
                   "its size does",
                   record.name);
}

// Handles two kinds of record: those due for a new frame and those whose last render found no
// buffer. A record with a frame in flight is passed over with its flags untouched, so it is still
// due afterwards.
void AppState::draw_due_surfaces(const Drawing& drawing) {
    // One time for the whole pass, taken when the first surface is drawn.
    std::optional<float> time;
    const auto pass_time = [&] {
        if (!time)
            time = renderer::shader_time(
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - drawing.start));
        return *time;
    };
    const bool animated = drawing.scene->animated();
    for (OutputSurface& record : surfaces_) {
        if (!record.renderer || record.renderer->in_flight())
            continue;
        if (record.frame_ready) {
            const auto now = Clock::now();
            // Under a frame-rate cap a surface waits for the rest of its interval; the loop
            // comes back when it has passed (time_to_next_frame) without blocking anything.
            if (record.last_frame &&
                pacing_wait(settings_.frame_interval, now - *record.last_frame) >
                    std::chrono::nanoseconds::zero())
                continue;
            record.frame_ready = false;
            // The first frame has no predecessor and keeps the default interval. The bounds stop
            // one long pause from distorting the pace: a gap of ten seconds counts as one.
            if (record.last_frame)
                record.frame_interval = std::clamp<Clock::duration>(now - *record.last_frame,
                                                                    std::chrono::milliseconds(1),
                                                                    std::chrono::seconds(1));
            // Set even when the surface ends up showing a copy, since it records when the surface
            // was due and not who drew. The retry below leaves it alone, so the interval is not
            // shortened by retries.
            record.last_frame = now;
            // Asked for before the frame is shown, so that its commit carries the request. A
            // picture that does not change asks for no further frames.
            if (animated)
                request_frame(record);
            present(drawing, record, now, pass_time);
        } else if (record.redraw_pending) {
            // The callback asked for last time is still waiting for a commit to carry it.
            present(drawing, record, Clock::now(), pass_time);
        }
    }
}

// The number reserved in `draw` becomes the shown one here, which lets surfaces of the same size
// copy the frame.
void AppState::collect_frames(const Drawing& drawing) {
    for (OutputSurface& record : surfaces_)
        if (record.renderer && record.renderer->collect(*drawing.gpu))
            record.shown_frame = record.in_flight_frame;
}

bool AppState::frames_in_flight() const {
    return std::ranges::any_of(surfaces_, [](const OutputSurface& record) {
        return record.renderer && record.renderer->in_flight();
    });
}

// Looks only at records before this one, so the first surface always draws for itself and two
// surfaces can never wait for each other's frames.
const OutputSurface& AppState::drawing_surface(const OutputSurface& record,
                                               Clock::time_point now) const {
    for (const OutputSurface& other : surfaces_) {
        if (&other == &record)
            break;
        if (!other.renderer || !other.sink || !other.last_frame ||
            other.layout.width != record.layout.width ||
            other.layout.height != record.layout.height ||
            other.renderer->format() != record.renderer->format())
            continue;
        // A surface whose output sleeps gets no more frame callbacks: another draws then.
        if (now - *other.last_frame < 3 * other.frame_interval)
            return other;
    }
    return record;
}

// The time comes as a function so that it is worked out only when something is drawn; a copy does
// not need it.
void AppState::present(const Drawing& drawing, OutputSurface& record, Clock::time_point now,
                       const std::function<float()>& time) {
    const OutputSurface& from = drawing_surface(record, now);
    // Until the one that draws has a frame of this size, this one draws its own.
    if (&from == &record || from.shown_frame == 0)
        draw(drawing, record, time());
    else
        show_shared(record, from);
}

void AppState::show_shared(OutputSurface& record, const OutputSurface& from) {
    record.redraw_pending = false;
    // Nothing is copied when this surface already shows that frame, as when it refreshes faster
    // than the one that draws. The bare commit still carries the requested callback; without it
    // the surface would not become due again.
    if (from.shown_frame == record.shown_frame || !record.sink->show_copy_of(*from.sink)) {
        wl_surface_commit(record.layer_surface->wl_surface_ptr());
        return;
    }
    record.shown_frame = from.shown_frame;
    if (!std::exchange(record.shares_frames, true))
        log::info(log::wayland, "output {} shows the frames drawn for output {}, of the same size",
                  record.name, from.name);
}

// The loop can use the result as its timeout: zero means a surface may be drawn now, and waits of
// 13 ms and 4 ms give 4 ms. A record that has not drawn yet does not wait.
std::optional<std::chrono::nanoseconds> AppState::time_to_next_frame() const {
    std::optional<std::chrono::nanoseconds> soonest;
    const auto now = Clock::now();
    for (const OutputSurface& record : surfaces_) {
        // A frame in flight wakes the loop through the completion's descriptor.
        if (!record.frame_ready || !record.renderer || record.renderer->in_flight())
            continue;
        const auto wait = record.last_frame
                              ? pacing_wait(settings_.frame_interval, now - *record.last_frame)
                              : std::chrono::nanoseconds::zero();
        if (!soonest || wait < *soonest)
            soonest = wait;
    }
    return soonest;
}

}  // namespace duskloom::wayland
