#include "wayland/reload.hpp"

#include <poll.h>
#include <unistd.h>

#include <utility>

#include "check/shader_check.hpp"
#include "log/log.hpp"
#include "loop/signals.hpp"
#include "text/utf8.hpp"

namespace duskloom::wayland {
namespace {

// Runs the check of `shader` in its process and waits for it here, on the reload's thread. The
// check builds the pipeline too, so that the driver's compile is in its disk cache when the
// frame loop builds it for the swap, which then takes a moment rather than a frame or more.
Result<void> check_and_wait(const shader::PreparedShader& shader) {
    auto check =
        check::ShaderCheck::start(shader, check::check_limits(check::machine_memory()), true);
    if (!check) {
        // As at start: without a process of its own the program compiles the text itself.
        log::warn(log::wayland, "cannot check the shader in a process of its own: {}",
                  check.error().message());
        return {};
    }
    while (!(*check)->finished()) {
        pollfd ready{.fd = (*check)->fd(), .events = POLLIN, .revents = 0};
        ::poll(&ready, 1, 100);
        (*check)->read();
        if (!(*check)->finished())
            (*check)->enforce_limits();
    }
    return (*check)->outcome();
}

Result<Reloaded> read_and_compile_unguarded(const std::filesystem::path& path) {
    auto source = scene::load(path);
    if (!source)
        return std::unexpected(std::move(source.error()));
    Reloaded reloaded;
    for (const auto& pass : source->passes) {
        if (!check::checked_before(*pass.shader))
            if (auto checked = check_and_wait(*pass.shader); !checked)
                return std::unexpected(checked.error());
        auto program = compiler::ShaderProgram::prepare(*pass.shader);
        if (!program)
            return std::unexpected(std::move(program.error()));
        reloaded.programs.push_back(std::move(*program));
    }
    reloaded.source = std::move(*source);
    return reloaded;
}

}  // namespace

Result<Reloaded> read_and_compile(const std::filesystem::path& path) {
    try {
        return read_and_compile_unguarded(path);
    } catch (...) {
        // Running out of memory in the compiler, say: the running shader goes on.
        return std::unexpected(failure_error(std::current_exception())
                                   .context(fmt::format("cannot compile the shader {}",
                                                        utf8::to_lossy(path.native()))));
    }
}

Result<std::unique_ptr<Reloader>> Reloader::create(loop::FdLoop& fds,
                                                   std::filesystem::path shader_file,
                                                   const scene::Source& source, int signal_fd) {
    auto quiet = loop::Timer::create();
    if (!quiet)
        return std::unexpected(std::move(quiet.error()));
    auto reloader = std::make_unique<Reloader>(fds, std::move(shader_file), std::move(*quiet));
    Reloader& self = *reloader;
    if (auto watch = watch::FileWatch::create()) {
        self.watch_.emplace(std::move(*watch));
        self.watch(source.files);
        fds.add(self.watch_->fd(), POLLIN, [&self](short) {
            // Each event starts the quiet time afresh: the change is read once the save is over.
            if (self.watch_->take_changes())
                self.quiet_.arm_in(quiet_time);
        });
    } else {
        log::warn(log::wayland, "{}; the shader is read again on SIGHUP only",
                  watch.error().message());
    }
    fds.add(self.quiet_.fd(), POLLIN, [&self](short) {
        self.quiet_.acknowledge();
        self.start();
    });
    if (signal_fd >= 0) {
        self.signal_fd_ = signal_fd;
        fds.add(signal_fd, POLLIN, [&self](short) {
            loop::take_signals(self.signal_fd_);
            self.start();
        });
    }
    return reloader;
}

Reloader::Reloader(loop::FdLoop& fds, std::filesystem::path shader_file, loop::Timer quiet)
    : fds_(fds), shader_file_(std::move(shader_file)), quiet_(std::move(quiet)) {}

Reloader::~Reloader() {
    if (watch_)
        fds_.remove(watch_->fd());
    fds_.remove(quiet_.fd());
    if (signal_fd_ >= 0)
        fds_.remove(signal_fd_);
    if (task_.valid())
        fds_.remove(task_.ready_fd());
}

void Reloader::watch(const std::vector<std::filesystem::path>& files) {
    files_ = files;
    if (watch_)
        watch_->watch(files_);
}

void Reloader::start() {
    if (task_.valid()) {
        again_ = true;
        return;
    }
    log::info(log::wayland, "reading the shader again");
    // Watched afresh before they are read: a folder that was deleted and made again is watched
    // anew, and whatever changes after the read has begun, even when this read fails, is seen.
    if (watch_)
        watch_->watch(files_);
    task_ = Background<Result<Reloaded>>([path = shader_file_] { return read_and_compile(path); });
    fds_.add(task_.ready_fd(), POLLIN, [this](short) { task_done(); });
}

void Reloader::task_done() {
    if (!task_.valid() || !task_.ready())
        return;
    fds_.remove(task_.ready_fd());
    auto result = task_.get();
    if (result) {
        ready_.emplace(std::move(*result));
    } else {
        log::error(log::wayland, "the shader was not changed; the one before goes on:\n{}",
                   format_report(result.error()));
    }
    if (std::exchange(again_, false))
        start();
}

std::optional<Reloaded> Reloader::take() {
    return std::exchange(ready_, std::nullopt);
}

}  // namespace duskloom::wayland
