#include "wayland/run.hpp"

#include <malloc.h>
#include <poll.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/background.hpp"
#include "check/shader_check.hpp"
#include "compiler/shader_program.hpp"
#include "gpu/completion.hpp"
#include "gpu/gpu_context.hpp"
#include "gpu/gpu_error.hpp"
#include "gpu/vulkan_drivers.hpp"
#include "log/log.hpp"
#include "loop/fd_loop.hpp"
#include "loop/timer.hpp"
#include "scene/assemble.hpp"
#include "wayland/app_state.hpp"
#include "wayland/connection.hpp"
#include "wayland/frame_pacing.hpp"
#include "wayland/outputs.hpp"
#include "wayland/registry.hpp"
#include "wayland/reload.hpp"
#include "wayland/render_scale.hpp"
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

// The GPU device, opened on a thread of its own, with the log lines it made on the way: they are
// written where the device is first needed, so that they come where they would without the head
// start.
struct GpuStart {
    GpuStart(Result<std::shared_ptr<gpu::GpuContext>> context, std::vector<log::HeldRecord> records)
        : context(std::move(context)), records(std::move(records)) {}
    explicit GpuStart(std::unexpected<Error> failure) : context(std::move(failure)) {}

    Result<std::shared_ptr<gpu::GpuContext>> context;
    std::vector<log::HeldRecord> records;
};

Background<GpuStart> open_gpu() {
    return Background<GpuStart>([] {
        log::HoldRecords held;
        auto context = gpu::GpuContext::create();
        return GpuStart{std::move(context), held.take()};
    });
}

// The program's loop: the compositor's connection, the stop descriptor, the frame-rate timer and,
// while they are awaited, the tasks of the start-up, all in one wait.
class MainLoop {
  public:
    MainLoop(wl_display* display, wl_event_queue* queue, int stop_fd, loop::Timer timer)
        : reader_(display, queue), stop_fd_(stop_fd), timer_(std::move(timer)) {
        fds_.add(reader_.fd(), POLLIN, [this](short revents) { reader_.on_ready(revents); });
        if (stop_fd_ >= 0)
            fds_.add(stop_fd_, POLLIN, [this](short) { stop_ = true; });
        fds_.add(timer_.fd(), POLLIN, [this](short) { timer_.acknowledge(); });
    }
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // Waits for whatever comes first and dispatches the compositor's events. Events already
    // queued are dispatched without waiting.
    Result<void> turn() {
        auto prepared = reader_.prepare();
        if (!prepared)
            return std::unexpected(std::move(prepared.error()));
        if (!*prepared)
            return {};
        fds_.set_events(reader_.fd(), reader_.events());
        auto waited = fds_.wait();
        auto finished = reader_.finish();
        if (!waited)
            return waited;
        return finished;
    }

    // Whether the program was asked to stop (said once, in the log).
    bool stop_requested() {
        if (!stop_)
            return false;
        log::info(log::wayland, "asked to stop");
        return true;
    }

    // The descriptors the loop waits on, for more of them.
    loop::FdLoop& fds() { return fds_; }

    // Wakes the loop after `delay`, or no more (none).
    void wake_in(std::optional<std::chrono::nanoseconds> delay) {
        if (delay)
            timer_.arm_in(*delay);
        else
            timer_.disarm();
    }

    // Turns until the check has finished (or is stopped at a limit), a stop (which kills it) or
    // an error.
    Result<bool> await(check::ShaderCheck& check) {
        // Often enough to stop a runaway compile within a few megabytes of its limit.
        constexpr std::chrono::milliseconds limits_every{100};
        auto awaited = turn_until(
            check.fd(), [&check](short) { check.read(); }, [&check] { return check.finished(); },
            [&] {
                check.enforce_limits();
                wake_in(limits_every);
            });
        wake_in(std::nullopt);
        if (awaited && !*awaited)
            check.kill();
        return awaited;
    }

    // Turns until `task` is done, a stop or an error.
    template <class T>
    Result<bool> await(const Background<T>& task) {
        return turn_until(
            task.ready_fd(), [](short) {}, [&task] { return task.ready(); }, [] {});
    }

  private:
    // Turns, with `fd` watched by `on_ready`, until `done` holds (true), a stop (false) or an
    // error; `each_turn` runs before every turn.
    template <class Done, class EachTurn>
    Result<bool> turn_until(int fd, loop::FdLoop::Handler on_ready, Done done, EachTurn each_turn) {
        fds_.add(fd, POLLIN, std::move(on_ready));
        Result<bool> outcome = true;
        while (!done()) {
            each_turn();
            if (done())
                break;
            if (auto turned = turn(); !turned) {
                outcome = std::unexpected(std::move(turned.error()));
                break;
            }
            if (stop_requested()) {
                outcome = false;
                break;
            }
        }
        fds_.remove(fd);
        return outcome;
    }

    EventReader reader_;
    int stop_fd_;
    loop::Timer timer_;
    loop::FdLoop fds_;
    bool stop_ = false;
};

using Programs = Result<std::vector<compiler::ShaderProgram>>;
using ProgramTask = Background<Programs>;

using Shaders = std::vector<std::shared_ptr<const shader::PreparedShader>>;

// Compiles the passes' shaders on a thread of their own, or takes them from the cache.
ProgramTask compile_in_background(Shaders shaders) {
    return ProgramTask([shaders = std::move(shaders)]() -> Programs {
        std::vector<compiler::ShaderProgram> programs;
        for (const auto& shader : shaders) {
            auto program = compiler::ShaderProgram::prepare(*shader);
            if (!program)
                return std::unexpected(std::move(program.error()));
            programs.push_back(std::move(*program));
        }
        return programs;
    });
}

// The passes' shaders whose text has not passed a check before, in order.
Shaders unchecked(const Shaders& shaders) {
    Shaders left;
    for (const auto& shader : shaders)
        if (!check::checked_before(*shader))
            left.push_back(shader);
    return left;
}

using Check = std::unique_ptr<check::ShaderCheck>;

// Starts the check of `shader` in a process of its own; none when no process can be started,
// which leaves the text to the program, as before checks were made.
Check start_check(const shader::PreparedShader& shader) {
    auto started = check::ShaderCheck::start(shader, check::check_limits(check::machine_memory()));
    if (!started) {
        log::warn(log::wayland, "cannot check the shader in a process of its own: {}",
                  started.error().message());
        return nullptr;
    }
    return std::move(*started);
}

// Waits for `first`, the check of `shaders[0]`, and then checks the other shaders one after
// the other. False when asked to stop meanwhile; an error for a shader that fails its check.
Result<bool> check_all(MainLoop& loop, Check first, const Shaders& shaders) {
    Check current = std::move(first);
    for (std::size_t index = 0; index < shaders.size(); ++index) {
        if (index > 0)
            current = start_check(*shaders[index]);
        if (!current)
            return true;
        auto checked = loop.await(*current);
        if (!checked)
            return wrap(std::move(checked.error()), "event dispatch failed");
        if (!*checked)
            return false;
        if (!current->outcome())
            return std::unexpected(current->outcome().error());
    }
    return true;
}

// Takes the GPU and then the passes' programs, both made ahead of time, when the first surface
// is configured, waiting for them in the loop: a GPU error comes before a compile error, as it
// would without the head start, and does not wait for the compile. New text is compiled only
// once its check has got through. Nothing when asked to stop meanwhile.
Result<std::optional<Drawing>> start_drawing(MainLoop& loop, Background<GpuStart>& gpu,
                                             const scene::Source& source, Check first_check,
                                             const Shaders& to_check,
                                             std::optional<ProgramTask>& programs,
                                             const Shaders& shaders) {
    auto gpu_ready = loop.await(gpu);
    if (!gpu_ready)
        return wrap(std::move(gpu_ready.error()), "event dispatch failed");
    if (!*gpu_ready)
        return std::nullopt;
    auto [context, records] = gpu.get();
    log::write_held(records);
    if (!context) {
        log::error(log::wayland, "failed to create GPU context: {}", context.error().message());
        return wrap(std::move(context.error()), "failed to create GPU context");
    }
    if (!programs) {
        auto checked = check_all(loop, std::move(first_check), to_check);
        if (!checked)
            return std::unexpected(std::move(checked.error()));
        if (!*checked)
            return std::nullopt;
        programs.emplace(compile_in_background(shaders));
    }
    auto programs_ready = loop.await(*programs);
    if (!programs_ready)
        return wrap(std::move(programs_ready.error()), "event dispatch failed");
    if (!*programs_ready)
        return std::nullopt;
    auto compiled = programs->get();
    if (!compiled)
        return std::unexpected(std::move(compiled.error()));
    auto assembled = scene::assemble(**context, source, std::move(*compiled));
    if (!assembled)
        return std::unexpected(std::move(assembled.error()));
    auto completion = gpu::GpuCompletion::create((*context)->instance);
    if (!completion)
        return std::unexpected(std::move(completion.error()).context("cannot watch the GPU"));
    const auto limits = (*context)->device.limits();
    return Drawing{
        .gpu = std::move(*context),
        .shaders = shaders,
        .scene = std::move(*assembled),
        .start = Clock::now(),
        .max_texture_dimension = limits ? limits->maxTextureDimension2D : 8192,
        .completion = std::move(*completion),
    };
}

// How long the program, about to end, waits for frames still in flight before it ends at once.
constexpr std::chrono::milliseconds in_flight_grace{500};

// The end of the frame loop with `outcome`. Frames still in flight are given a short grace to
// finish (and are shown); a frame still running after it cannot be stopped, and releasing the
// GPU device would wait for it (for ever, for a shader that never ends): the process then ends
// at once through end_process_now, quietly for a stop or a surface that closed, with the report
// of a lost connection for a loop that failed on the connection (`connection_failed`), and with
// the error's report otherwise.
Result<void> end_drawing(AppState& app, const Drawing& drawing, Result<void> outcome,
                         bool connection_failed = false) {
    const auto until = Clock::now() + in_flight_grace;
    for (;;) {
        app.collect_frames(drawing);
        if (!app.frames_in_flight())
            return outcome;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left <= std::chrono::milliseconds::zero())
            break;
        pollfd completion{.fd = drawing.completion->fd(), .events = POLLIN, .revents = 0};
        if (poll(&completion, 1, static_cast<int>(left.count())) > 0)
            drawing.completion->drain();
    }
    if (connection_failed) {
        const auto end = frame_interruption(false, POLLHUP);
        gpu::end_process_now(end->status, end->report ? &*end->report : nullptr);
    }
    if (!outcome)
        gpu::end_process_now(1, &outcome.error());
    gpu::end_process_now(0, nullptr);
}

// Swaps a source read again into the drawing, or logs why it cannot be.
void swap_in(AppState& app, Drawing& drawing, Reloaded reloaded, Reloader& reloader) {
    // What the frame loop spends here, between two frames: the new pipelines (the driver's
    // compile is in its cache by now) and every surface's renderer.
    const auto started = Clock::now();
    for (const auto& warning : reloaded.source.warnings)
        log::warn(log::wayland, "{}", warning);
    reloader.watch(reloaded.source.files);
    Shaders shaders;
    for (const auto& pass : reloaded.source.passes)
        shaders.push_back(pass.shader);
    auto assembled = scene::assemble(*drawing.gpu, reloaded.source, std::move(reloaded.programs));
    if (!assembled) {
        log::error(log::wayland, "the shader was not changed; the one before goes on:\n{}",
                   format_report(assembled.error()));
        return;
    }
    if (auto replaced = app.replace_scene(drawing, std::move(*assembled), std::move(shaders));
        !replaced) {
        log::error(log::wayland, "the shader was not changed; the one before goes on:\n{}",
                   format_report(replaced.error()));
        return;
    }
    log::info(log::wayland, "the shader was read again: {} pass(es), swapped in in {:.1f} ms",
              reloaded.source.passes.size(),
              std::chrono::duration<double, std::milli>(Clock::now() - started).count());
}

}  // namespace

Result<void> run(std::string output, scene::Source source, std::uint32_t fps, Layer layer,
                 int stop_fd, double render_scale, Reloading reloading) {
    wl_log_set_handler_client(&log_from_libwayland);
    // Sets environment variables, so before any thread starts.
    gpu::trim_vulkan_loader();
    // The shaders compile, and the GPU device is opened, while the compositor is being set up:
    // none of the three needs the others. Text that has not passed a check before is checked
    // first, in a process of its own: a hostile shader can then cost that process only.
    Shaders shaders;
    for (const auto& pass : source.passes)
        shaders.push_back(pass.shader);
    const Shaders to_check = unchecked(shaders);
    std::optional<ProgramTask> programs;
    Check first_check;
    if (to_check.empty())
        programs.emplace(compile_in_background(shaders));
    else
        first_check = start_check(*to_check.front());

    auto connection = connect_to_environment();
    if (!connection)
        return wrap(std::move(connection.error()), "failed to connect to Wayland display");
    wl_display* display = connection->get();
    auto gpu = open_gpu();
    // Ready at the first configure; it outlives the surfaces that draw with it.
    std::optional<Drawing> drawing;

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
    if (render_scale < 1.0) {
        if (optional.viewporter)
            log::info(log::wayland, "drawing at {:g} of each output's pixel size", render_scale);
        else
            log::warn(log::wayland,
                      "the compositor cannot scale surfaces (no wp_viewporter): {}={:g} is "
                      "ignored and outputs are drawn at full size",
                      render_scale_variable, render_scale);
    }

    AppSettings settings{
        .output_name = std::move(output),
        .frame_interval = frame_interval(fps),
        .layer = layer,
        .render_scale = render_scale,
        .stop_fd = stop_fd,
    };
    auto output_tracker = std::make_unique<OutputTracker>();
    (*registry)->set_listener(output_tracker.get());
    auto app =
        std::make_unique<AppState>(std::move(*registry), std::move(output_tracker),
                                   std::move(*compositor), std::move(*layer_shell), std::move(*shm),
                                   std::move(optional), std::move(settings), display, events);

    // The outputs' information and the pixel formats of wl_shm arrive here.
    if (auto done = roundtrip(display, events); !done)
        return wrap(std::move(done.error()), "initial roundtrip");

    if (auto selected = app->select_outputs(); !selected)
        return selected;
    log::info(log::wayland, "waiting for {} surface(s) to configure\u2026", app->surface_count());

    auto timer = loop::Timer::create();
    if (!timer)
        return std::unexpected(std::move(timer.error()));
    MainLoop loop(display, events, stop_fd, std::move(*timer));

    // Nothing needs the GPU until a surface is configured.
    for (;;) {
        if (auto done = loop.turn(); !done)
            return wrap(std::move(done.error()), "event dispatch failed");
        if (loop.stop_requested())
            return {};
        if (app->configure_pending())
            break;
        if (auto applied = app->apply_output_events(); !applied)
            return applied;
        if (app->exit_requested())
            return {};
    }
    auto started =
        start_drawing(loop, gpu, source, std::move(first_check), to_check, programs, shaders);
    if (!started)
        return std::unexpected(std::move(started.error()));
    if (!*started)
        return {};
    drawing.emplace(std::move(**started));

    for (;;) {
        if (auto applied = app->apply_events(*drawing); !applied)
            return applied;
        if (app->exit_requested())
            return {};
        if (app->all_configured())
            break;
        if (auto done = loop.turn(); !done)
            return wrap(std::move(done.error()), "event dispatch failed");
        if (loop.stop_requested())
            return {};
    }
    log::info(log::wayland, "{} surface(s) ready", app->surface_count());

    // From now on the shader is read again when its files change or SIGHUP comes.
    std::unique_ptr<Reloader> reloader;
    if (!reloading.shader_file.empty()) {
        auto created =
            Reloader::create(loop.fds(), reloading.shader_file, source, reloading.signal_fd);
        if (created)
            reloader = std::move(*created);
        else
            log::warn(log::wayland, "the shader is not read again while it runs: {}",
                      created.error().message());
    }

    // Frames are submitted and shown once the GPU has drawn them: the loop waits for that along
    // with everything else.
    loop.fds().add(drawing->completion->fd(), POLLIN,
                   [&drawing](short) { drawing->completion->drain(); });
    // A source read again waits here while frames are in flight, which draw with the scene
    // before it; no new frame starts meanwhile.
    std::optional<Reloaded> reloaded;

    // The first frames: every surface with a renderer is due.
    app->draw_due_surfaces(*drawing);
    flush(display);
    // Setting up (the shader's compile, the GPU layer's pipelines) leaves freed memory on the
    // heap that nothing will use again; the system gets it back now that drawing runs.
    malloc_trim(0);

    // Handlers record; the loop acts. The only wait is for the compositor, and for the timer
    // that ends the frame-rate cap of a surface that is due, so that a capped surface never holds
    // up events or the frames of the others.
    for (;;) {
        // While a source read again waits for frames in flight, only their end wakes the loop.
        loop.wake_in(reloaded ? std::nullopt : app->time_to_next_frame());
        if (auto done = loop.turn(); !done)
            return end_drawing(*app, *drawing, wrap(std::move(done.error()), "event dispatch"),
                               true);
        if (loop.stop_requested())
            return end_drawing(*app, *drawing, {});
        app->collect_frames(*drawing);
        flush(display);
        if (auto applied = app->apply_events(*drawing); !applied)
            return end_drawing(*app, *drawing, applied);
        if (app->exit_requested())
            return end_drawing(*app, *drawing, {});
        // A source read again goes in between frames.
        if (reloader && !reloaded)
            reloaded = reloader->take();
        if (reloaded) {
            if (app->frames_in_flight())
                continue;
            swap_in(*app, *drawing, std::move(*std::exchange(reloaded, std::nullopt)), *reloader);
        }
        app->draw_due_surfaces(*drawing);
        flush(display);
    }
}

}  // namespace duskloom::wayland
