// Set-up of the process itself, done first thing in main before anything else opens a file.
#pragma once

#include <signal.h>

#include <memory>

#include "error.hpp"

namespace duskloom::process {

// Opens /dev/null onto each of the standard descriptors 0, 1 and 2 that is closed. A program
// started with one of them closed would otherwise hand that number to the next file or socket it
// opens (the Wayland connection, say), and output meant for the stream would land there.
Result<> open_standard_streams();

// Lets a write to a pipe or socket whose reader is gone fail with EPIPE instead of ending the
// process: a wallpaper outlives the terminal or log reader it was started from.
Result<> ignore_sigpipe();

// SIGTERM and SIGINT, the ways users and service managers stop a wallpaper, turned into
// something the main loop can wait for: the handler writes one byte into a pipe whose reading
// end the loop polls beside the compositor's connection. The previous handlers come back when
// the object goes.
class StopSignals {
  public:
    static Result<std::unique_ptr<StopSignals>> install();

    StopSignals() = default;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals();

    // Readable once a stop signal has arrived.
    int fd() const { return read_fd_; }
    // The signal that arrived first, or 0.
    static int received();

  private:
    int read_fd_ = -1;
    int write_fd_ = -1;
    bool term_installed_ = false;
    bool int_installed_ = false;
    struct sigaction previous_term_ {};
    struct sigaction previous_int_ {};
};

}  // namespace duskloom::process
