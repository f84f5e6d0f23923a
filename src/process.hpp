// Set-up of the process itself, done first thing in main before anything else opens a file.
#pragma once

#include <signal.h>

#include <memory>

#include "base/error.hpp"

namespace duskloom::process {

// Opens /dev/null onto each of the standard descriptors 0, 1 and 2 that is closed. A program
// started with one of them closed would otherwise hand that number to the next file or socket it
// opens (the Wayland connection, say), and output meant for the stream would land there.
Result<> open_standard_streams();

// Lets a write to a pipe or socket whose reader is gone fail with EPIPE instead of ending the
// process: a wallpaper outlives the terminal or log reader it was started from.
Result<> ignore_sigpipe();

// SIGTERM and SIGINT, the ways users and service managers stop a wallpaper, turned into a
// descriptor the main loop watches beside the compositor's connection (a signalfd): the signals
// are blocked in every thread, so they must be installed before any thread starts. The previous
// signal mask comes back when the object goes.
class StopSignals {
  public:
    static Result<std::unique_ptr<StopSignals>> install();

    StopSignals() = default;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals();

    // Readable once a stop signal has arrived.
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    bool blocked_ = false;
    sigset_t previous_mask_{};
};

}  // namespace duskloom::process
