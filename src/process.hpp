// Set-up of the process itself, done first thing in main before anything else opens a file.
#pragma once

#include <signal.h>

#include <initializer_list>
#include <memory>
#include <string_view>

#include "base/error.hpp"

namespace duskloom::process {

// Opens /dev/null onto each of the standard descriptors 0, 1 and 2 that is closed. A program
// started with one of them closed would otherwise hand that number to the next file or socket it
// opens (the Wayland connection, say), and output meant for the stream would land there.
Result<> open_standard_streams();

// Lets a write to a pipe or socket whose reader is gone fail with EPIPE instead of ending the
// process: a wallpaper outlives the terminal or log reader it was started from.
Result<> ignore_sigpipe();

// Signals turned into a descriptor the main loop watches beside the compositor's connection (a
// signalfd): SIGTERM and SIGINT, the ways users and service managers stop a wallpaper, and
// SIGHUP, which asks for the shader to be read again. The signals are blocked in every thread,
// so they must be installed before any thread starts. The previous signal mask comes back when
// the object goes.
class SignalDescriptor {
  public:
    // `names` names the signals in messages ("SIGTERM and SIGINT").
    static Result<std::unique_ptr<SignalDescriptor>> install(std::initializer_list<int> signals,
                                                             std::string_view names);

    SignalDescriptor() = default;
    SignalDescriptor(const SignalDescriptor&) = delete;
    SignalDescriptor& operator=(const SignalDescriptor&) = delete;
    ~SignalDescriptor();

    // Readable once one of the signals has arrived.
    int fd() const { return fd_; }
    // Takes the signals that arrived, so that the descriptor is no longer readable.
    void acknowledge() const;

  private:
    int fd_ = -1;
    bool blocked_ = false;
    sigset_t previous_mask_{};
};

}  // namespace duskloom::process
