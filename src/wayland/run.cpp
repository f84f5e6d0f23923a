#include "wayland/run.hpp"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

#include "log/log.hpp"
#include "renderer/glsl_compiler.hpp"
#include "wayland/app_state.hpp"
#include "wayland/connection.hpp"
#include "wayland/frame_pacing.hpp"
#include "wayland/outputs.hpp"
#include "wayland/registry.hpp"

namespace duskloom::wayland {

namespace {

using Clock = std::chrono::steady_clock;

// How long the loop waits for events while a skipped frame waits to be drawn again. A buffer
// release, which is what usually lets the frame through, wakes the loop earlier.
constexpr std::chrono::milliseconds redraw_wait{16};

constexpr std::uint32_t compositor_version = 6;
constexpr std::uint32_t layer_shell_version = 4;

// libwayland's own complaints go through the program's logger.
void log_from_libwayland(const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    std::string_view message(text);
    while (!message.empty() && message.back() == '\n')
        message.remove_suffix(1);
    log::warn(log::wayland, "{}", message);
}

template <class T>
Result<Proxy<T>> bind_global(const Registry& registry, const wl_interface* interface,
                             std::uint32_t ours) {
    const auto global = registry.find(interface->name);
    if (!global)
        return fail("the compositor does not advertise {}", interface->name);
    auto bound = registry.bind<T>(*global, interface, ours);
    if (!bound)
        return fail("cannot bind {}", interface->name);
    return bound;
}

std::unexpected<Error> wrap(Error error, const char* context) {
    return std::unexpected(std::move(error).context(context));
}

float pass_time(const renderer::GpuContext& gpu) {
    return shader_time(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - gpu.start));
}

bool redraw_pending(const AppState& app) {
    for (const OutputSurface& record : app.surfaces)
        if (record.redraw_pending && record.renderer)
            return true;
    return false;
}

// One pass over the due surfaces, in list order, all with the time taken before the first.
void draw_pass(AppState& app, const renderer::GpuContext& gpu) {
    const float time = pass_time(gpu);
    for (OutputSurface& record : app.surfaces) {
        if (record.frame_ready) {
            record.frame_ready = false;
            const auto sleep = pacing_sleep(app.frame_interval, Clock::now() - record.last_frame);
            if (sleep > std::chrono::nanoseconds::zero())
                std::this_thread::sleep_for(sleep);
            record.last_frame = Clock::now();
            // Asked for before the present, whose commit then carries it.
            app.request_frame(record);
            if (record.renderer)
                record.redraw_pending = !record.renderer->render(gpu, time);
        } else if (record.redraw_pending && record.renderer) {
            // The callback asked for last time is still waiting for a commit to carry it.
            record.redraw_pending = !record.renderer->render(gpu, time);
        }
    }
}

}  // namespace

Result<void> run(std::string output, shader::PreparedShader shader, std::uint32_t fps,
                 Layer layer) {
    wl_log_set_handler_client(&log_from_libwayland);

    auto connection = connect_to_environment();
    if (!connection)
        return wrap(std::move(connection.error()), "failed to connect to Wayland display");
    wl_display* display = connection->get();

    auto queue = create_event_queue(display);
    if (!queue)
        return wrap(std::move(queue.error()), "registry_queue_init");
    wl_event_queue* events = (*queue)->queue.get();
    auto registry = Registry::create(display, **queue);
    if (!registry)
        return wrap(std::move(registry.error()), "registry_queue_init");

    auto compositor =
        bind_global<wl_compositor>(**registry, &wl_compositor_interface, compositor_version);
    if (!compositor)
        return wrap(std::move(compositor.error()), "wl_compositor not available");
    auto layer_shell = bind_global<zwlr_layer_shell_v1>(**registry, &zwlr_layer_shell_v1_interface,
                                                        layer_shell_version);
    if (!layer_shell)
        return wrap(std::move(layer_shell.error()), "zwlr_layer_shell_v1 not available");

    const auto interval = frame_interval(fps);

    auto output_tracker = std::make_unique<OutputTracker>();
    (*registry)->set_listener(output_tracker.get());

    auto app = std::make_unique<AppState>(std::move(*registry), std::move(output_tracker),
                                          std::move(*compositor), std::move(*layer_shell),
                                          std::move(shader), std::move(output), display, events,
                                          fps, interval, layer);

    if (auto done = roundtrip(display, events); !done)
        return wrap(std::move(done.error()), "initial roundtrip");

    app->select_outputs(events);
    log::info(log::wayland, "waiting for {} surface(s) to configure\u2026", app->surfaces.size());

    while (!app->all_configured()) {
        if (auto done = dispatch(display, events); !done)
            return wrap(std::move(done.error()), "event dispatch failed");
        if (app->exit_requested)
            return {};
    }
    log::info(log::wayland, "{} surface(s) ready", app->surfaces.size());
    // Every renderer there is has its pipeline: the shader compiler's tables can go before the
    // first frames, whose driver work then reuses their memory. Only an output that comes later
    // compiles again.
    renderer::release_glsl_tables();

    // The first frames: ask for each surface's callback, then draw it.
    if (const auto gpu = app->gpu) {
        const float time = pass_time(*gpu);
        for (OutputSurface& record : app->surfaces) {
            app->request_frame(record);
            if (record.renderer)
                record.redraw_pending = !record.renderer->render(*gpu, time);
        }
    }
    app->drawing_started = true;
    flush(display);

    for (;;) {
        const auto wait = redraw_pending(*app) ? std::optional(redraw_wait) : std::nullopt;
        if (auto done = dispatch(display, events, wait); !done)
            return wrap(std::move(done.error()), "event dispatch");
        flush(display);
        if (app->exit_requested)
            return {};
        if (const auto gpu = app->gpu)
            draw_pass(*app, *gpu);
        flush(display);
    }
}

}  // namespace duskloom::wayland
