#include "wayland/app_state.hpp"

#include <algorithm>
#include <utility>

#include "log/log.hpp"
#include "wayland/output_selection.hpp"

namespace duskloom::wayland {

namespace {

constexpr const char* layer_namespace = "duskloom";
constexpr std::uint32_t all_edges =
    ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;

}  // namespace

AppState::AppState(std::unique_ptr<Registry> registry_,
                   std::unique_ptr<OutputTracker> output_tracker_, Proxy<wl_compositor> compositor_,
                   Proxy<zwlr_layer_shell_v1> layer_shell_, shader::PreparedShader shader_,
                   std::string output_name_, wl_display* display_, wl_event_queue* queue_,
                   std::uint32_t fps_, std::optional<std::chrono::nanoseconds> frame_interval_,
                   Layer layer_)
    : registry(std::move(registry_)),
      output_tracker(std::move(output_tracker_)),
      compositor(std::move(compositor_)),
      layer_shell(std::move(layer_shell_)),
      shader(std::move(shader_)),
      output_name(std::move(output_name_)),
      display(display_),
      queue(queue_),
      fps(fps_),
      frame_interval(frame_interval_),
      layer(layer_) {
    output_tracker->set_handler(this);
}

AppState::~AppState() {
    registry.reset();
    output_tracker.reset();
    compositor.reset();
    layer_shell.reset();
    // Each record lets its renderer go before its layer surface; all go before the context.
    while (!surfaces.empty())
        surfaces.pop_back();
    retired_surfaces.clear();
    gpu.reset();
}

void AppState::attach_output(wl_event_queue* on_queue, wl_output* output) {
    auto surface = TrackedSurface::create(compositor.get(), on_queue);
    if (!surface) {
        log::error(log::wayland, "cannot create a surface");
        return;
    }
    void* surface_ptr = surface->get();
    auto layer_surface =
        LayerSurface::create(std::move(surface), layer_shell.get(), output,
                             static_cast<std::uint32_t>(layer), layer_namespace, this);
    if (!layer_surface) {
        log::error(log::wayland, "cannot create a layer surface");
        return;
    }
    zwlr_layer_surface_v1* role = layer_surface->get();
    zwlr_layer_surface_v1_set_anchor(role, all_edges);
    zwlr_layer_surface_v1_set_exclusive_zone(role, -1);
    zwlr_layer_surface_v1_set_size(role, 0, 0);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        role, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    // A commit without a buffer asks for the first configure.
    wl_surface_commit(layer_surface->wl_surface_ptr());

    OutputSurface record;
    record.last_frame = std::chrono::steady_clock::now();
    record.surface_ptr = surface_ptr;
    record.output = output;
    record.layer_surface = std::move(layer_surface);
    surfaces.push_back(std::move(record));
}

void AppState::select_outputs(wl_event_queue* on_queue) {
    if (selects_all_outputs(output_name)) {
        // new_output already attached a surface to every output known by now.
        if (surfaces.empty())
            attach_output(on_queue, nullptr);
        return;
    }
    const std::vector<wl_output*> outputs = output_tracker->outputs();
    std::vector<std::optional<std::string>> names;
    names.reserve(outputs.size());
    for (wl_output* output : outputs) {
        const auto info = output_tracker->info(output);
        names.push_back(info ? info->name : std::nullopt);
    }
    if (const auto found = find_output(output_name, names)) {
        log::info(log::wayland, "matched output: {}", *names[*found]);
        attach_output(on_queue, outputs[*found]);
        return;
    }
    log::warn(log::wayland, "output '{}' not found; using default", output_name);
    attach_output(on_queue, nullptr);
}

void AppState::request_frame(OutputSurface& record) {
    static const wl_callback_listener listener = {.done = &AppState::handle_frame_done};
    record.frame_callback.reset(wl_surface_frame(record.layer_surface->wl_surface_ptr()));
    if (record.frame_callback)
        wl_callback_add_listener(record.frame_callback.get(), &listener, this);
}

void AppState::handle_frame_done(void* data, wl_callback* callback, std::uint32_t) noexcept {
    auto& self = *static_cast<AppState*>(data);
    for (OutputSurface& record : self.surfaces) {
        if (record.frame_callback.get() == callback) {
            record.frame_callback.reset();
            self.frame_done(record.layer_surface->wl_surface_ptr());
            return;
        }
    }
}

void AppState::frame_done(wl_surface* surface) {
    for (OutputSurface& record : surfaces) {
        if (record.layer_surface->wl_surface_ptr() == surface) {
            record.frame_ready = true;
            return;
        }
    }
}

bool AppState::all_configured() const {
    return std::all_of(surfaces.begin(), surfaces.end(),
                       [](const OutputSurface& record) { return record.renderer.has_value(); });
}

void AppState::new_output(wl_output* output) {
    if (!selects_all_outputs(output_name))
        return;
    const auto info = output_tracker->info(output);
    const std::string name = info && info->name ? *info->name : "<unnamed>";
    log::info(log::wayland, "attaching output: {}", name);
    attach_output(queue, output);
}

void AppState::output_destroyed(wl_output* output) {
    if (output == nullptr)
        return;
    // The surface stops drawing at once: its renderer goes first. The layer surface itself stays
    // until the compositor has closed it (that event ends the program) or the program ends, so
    // that the closed event, which follows the output's removal, still reaches us.
    bool dropped = false;
    for (OutputSurface& record : surfaces) {
        if (record.output != output)
            continue;
        record.renderer.reset();
        record.frame_callback.reset();
        retired_surfaces.push_back(std::move(record.layer_surface));
        dropped = true;
    }
    if (!dropped)
        return;
    std::erase_if(surfaces, [](const OutputSurface& record) { return !record.layer_surface; });
    const auto info = output_tracker->info(output);
    log::debug(log::wayland, "output {} went away; its surface no longer draws",
               info && info->name ? *info->name : "<unnamed>");
}

void AppState::configure(LayerSurface& layer_surface, std::uint32_t width, std::uint32_t height,
                         std::uint32_t) {
    const auto found = std::find_if(surfaces.begin(), surfaces.end(), [&](const auto& record) {
        return record.layer_surface->wl_surface_ptr() == layer_surface.wl_surface_ptr();
    });
    if (found == surfaces.end())
        return;
    const auto index = static_cast<std::size_t>(found - surfaces.begin());
    OutputSurface& record = *found;
    const SurfaceSize size = surface_size(width, height);

    if (record.renderer) {
        record.renderer->resize(*gpu, size.width, size.height);
        return;
    }
    if (!gpu) {
        auto created = renderer::GpuContext::create(display);
        if (!created) {
            log::error(log::wayland, "failed to create GPU context: {}", created.error().message());
            exit_requested = true;
            return;
        }
        gpu = std::move(*created);
    }
    auto made = renderer::SurfaceRenderer::create(*gpu, display, record.surface_ptr, size.width,
                                                  size.height, shader, fps);
    if (!made) {
        log::error(log::wayland, "failed to create surface renderer for output {}: {}", index,
                   made.error().message());
        exit_requested = true;
        return;
    }
    record.renderer.emplace(std::move(*made));
    log::info(log::wayland, "output {} configured: {}x{}", index, size.width, size.height);
    // After the first frames nobody else asks for this surface's first frame.
    if (drawing_started)
        record.frame_ready = true;
}

void AppState::closed(LayerSurface&) {
    log::info(log::wayland, "layer surface closed");
    exit_requested = true;
}

}  // namespace duskloom::wayland
