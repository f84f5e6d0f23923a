// Reading the shader again while it runs: when a file it was read from changes (once the burst
// of events an editor's save makes is over) or SIGHUP comes, the source is read, checked and
// compiled on a thread of its own, away from the frame loop; the loop then takes the result
// and swaps it in at a frame boundary. A source that does not load or compile leaves the
// running one as it is.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/background.hpp"
#include "base/error.hpp"
#include "compiler/shader_program.hpp"
#include "loop/fd_loop.hpp"
#include "loop/timer.hpp"
#include "scene/source.hpp"
#include "watch/file_watch.hpp"

namespace duskloom::wayland {

// A source read again, with its passes' programs compiled.
struct Reloaded {
    scene::Source source;
    std::vector<compiler::ShaderProgram> programs;
};

// Reads the source at `path`, checks text that has not passed a check before in a process of
// its own (as at start), and compiles every pass.
Result<Reloaded> read_and_compile(const std::filesystem::path& path);

// How long the files must be quiet before a change is read.
inline constexpr std::chrono::milliseconds quiet_time{150};

class Reloader {
  public:
    // Watches the files of `source` and `signal_fd` (SIGHUP; -1 for none) from the descriptors
    // of `fds`, which must outlive the reloader. Without inotify there is no watching, with a
    // warning; SIGHUP still reloads.
    static Result<std::unique_ptr<Reloader>> create(loop::FdLoop& fds,
                                                    std::filesystem::path shader_file,
                                                    const scene::Source& source, int signal_fd);
    // The reloader before create() has set up its watching.
    Reloader(loop::FdLoop& fds, std::filesystem::path shader_file, loop::Timer quiet);
    Reloader(const Reloader&) = delete;
    Reloader& operator=(const Reloader&) = delete;
    ~Reloader();

    // A source ready to swap in, once; its files are watched from now on. An error (logged
    // here, in the terms of a start-up error) leaves nothing to take.
    std::optional<Reloaded> take();

    // Watches these files from now on, and again before each reload.
    void watch(const std::vector<std::filesystem::path>& files);

  private:
    void start();
    void task_done();

    loop::FdLoop& fds_;
    std::filesystem::path shader_file_;
    std::optional<watch::FileWatch> watch_;
    // The files of the shader that runs.
    std::vector<std::filesystem::path> files_;
    loop::Timer quiet_;
    int signal_fd_ = -1;
    Background<Result<Reloaded>> task_;
    // A change came while a reload ran: another follows it.
    bool again_ = false;
    std::optional<Reloaded> ready_;
};

}  // namespace duskloom::wayland
