#include "app/reload.hpp"

#include <poll.h>

#include <utility>

#include "app/drawing.hpp"
#include "log/log.hpp"
#include "loop/signals.hpp"

namespace duskloom::app {

namespace {

void report_unchanged(const Error& error) {
    log::error(log::wayland, "the shader was not changed; the one before goes on:\n{}",
               format_report(error));
}

}  // namespace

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
    if (reading_)
        fds_.remove(read_.ready_fd());
}

void Reloader::watch(const std::vector<std::filesystem::path>& files) {
    files_ = files;
    if (watch_)
        watch_->watch(files_);
}

void Reloader::start() {
    if (running()) {
        again_ = true;
        return;
    }
    log::info(log::wayland, "reading the shader again");
    // Watched afresh before they are read: a folder that was deleted and made again is watched
    // anew, and whatever changes after the read has begun, even when this read fails, is seen.
    if (watch_)
        watch_->watch(files_);
    read_ = Background<Result<scene::Source>>([path = shader_file_] { return scene::load(path); });
    reading_ = true;
    fds_.add(read_.ready_fd(), POLLIN, [this](short) { read_done(); });
}

void Reloader::read_done() {
    if (!reading_ || !read_.ready())
        return;
    reading_ = false;
    fds_.remove(read_.ready_fd());
    auto source = read_.get();
    if (!source) {
        report_unchanged(source.error());
        finish();
        return;
    }
    source_.emplace(std::move(*source));
    build_ = std::make_unique<ShaderBuild>(fds_, shaders_of(*source_));
    build_done();
}

void Reloader::build_done() {
    if (!build_ || !build_->done())
        return;
    auto programs = build_->take();
    build_.reset();
    if (programs)
        ready_.emplace(Reloaded{std::move(*source_), std::move(*programs)});
    else
        report_unchanged(programs.error());
    source_.reset();
    finish();
}

void Reloader::finish() {
    if (std::exchange(again_, false))
        start();
}

std::optional<Reloaded> Reloader::take() {
    build_done();
    return std::exchange(ready_, std::nullopt);
}

}  // namespace duskloom::app
