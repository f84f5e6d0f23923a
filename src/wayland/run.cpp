#include "wayland/run.hpp"

#include <cstdarg>
#include <cstdio>
#include <future>
#include <memory>
#include <string_view>
#include <utility>

#include "log/log.hpp"
#include "renderer/shader_program.hpp"
#include "renderer/vulkan_drivers.hpp"
#include "wayland/app_state.hpp"
#include "wayland/connection.hpp"
#include "wayland/frame_pacing.hpp"
#include "wayland/outputs.hpp"
#include "wayland/registry.hpp"
#include "wayland/shm_frame_sink.hpp"

namespace duskloom::wayland {

namespace {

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

std::unexpected<Error> wrap(Error error, const char* context) {
    return std::unexpected(std::move(error).context(context));
}

}  // namespace

Result<void> run(std::string output, shader::PreparedShader shader, std::uint32_t fps, Layer layer,
                 int stop_fd) {
    wl_log_set_handler_client(&log_from_libwayland);
    // Sets environment variables, so before the compile thread starts.
    renderer::trim_vulkan_loader();
    // The shader compiles while the compositor and the GPU are being set up: neither needs the
    // other. The thread owns the prepared shader.
    auto program = std::async(std::launch::async, [prepared = std::move(shader)] {
        return renderer::ShaderProgram::prepare(prepared);
    });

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
        (*registry)->bind_required<wl_compositor>(&wl_compositor_interface, compositor_version);
    if (!compositor)
        return wrap(std::move(compositor.error()), "wl_compositor not available");
    auto layer_shell = (*registry)->bind_required<zwlr_layer_shell_v1>(
        &zwlr_layer_shell_v1_interface, layer_shell_version);
    if (!layer_shell)
        return wrap(std::move(layer_shell.error()), "zwlr_layer_shell_v1 not available");
    // Every frame reaches the compositor through shared memory.
    auto shm = Shm::bind(**registry);
    if (!shm)
        return wrap(std::move(shm.error()), "wl_shm not available");
    // For outputs whose buffers are not the logical size times an integer scale.
    OptionalGlobals optional;
    if (auto viewporter = (*registry)->bind_required<wp_viewporter>(&wp_viewporter_interface, 1))
        optional.viewporter = std::move(*viewporter);
    if (auto fractional = (*registry)->bind_required<wp_fractional_scale_manager_v1>(
            &wp_fractional_scale_manager_v1_interface, 1))
        optional.fractional_scale = std::move(*fractional);

    AppSettings settings{
        .output_name = std::move(output),
        .fps = fps,
        .frame_interval = frame_interval(fps),
        .layer = layer,
        .stop_fd = stop_fd,
    };
    auto output_tracker = std::make_unique<OutputTracker>();
    (*registry)->set_listener(output_tracker.get());
    auto app = std::make_unique<AppState>(std::move(*registry), std::move(output_tracker),
                                          std::move(*compositor), std::move(*layer_shell),
                                          std::move(*shm), std::move(optional), std::move(program),
                                          std::move(settings), display, events);

    // The outputs' information and the pixel formats of wl_shm arrive here.
    if (auto done = roundtrip(display, events); !done)
        return wrap(std::move(done.error()), "initial roundtrip");

    if (auto selected = app->select_outputs(); !selected)
        return selected;
    log::info(log::wayland, "waiting for {} surface(s) to configure\u2026", app->surface_count());

    const auto stop = [&] {
        if (!readable(stop_fd))
            return false;
        log::info(log::wayland, "asked to stop");
        return true;
    };

    while (!app->all_configured()) {
        if (auto done = dispatch(display, events, std::nullopt, stop_fd); !done)
            return wrap(std::move(done.error()), "event dispatch failed");
        if (stop())
            return {};
        if (auto applied = app->apply_events(); !applied)
            return applied;
        if (app->exit_requested())
            return {};
    }
    log::info(log::wayland, "{} surface(s) ready", app->surface_count());

    app->draw_first_frames();
    flush(display);

    // Handlers record; the loop acts. The only wait is for the compositor, bounded by the
    // frame-rate cap of a surface that is due, so that a capped surface never holds up events
    // or the frames of the others.
    for (;;) {
        if (auto done = dispatch(display, events, app->time_to_next_frame(), stop_fd); !done)
            return wrap(std::move(done.error()), "event dispatch");
        if (stop())
            return {};
        flush(display);
        if (auto applied = app->apply_events(); !applied)
            return applied;
        if (app->exit_requested())
            return {};
        app->draw_due_surfaces();
        flush(display);
    }
}

}  // namespace duskloom::wayland
