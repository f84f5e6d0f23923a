// Set-up of the process itself, done first thing in main before anything else opens a file.
#pragma once

#include "error.hpp"

namespace duskloom::process {

// Opens /dev/null onto each of the standard descriptors 0, 1 and 2 that is closed. A program
// started with one of them closed would otherwise hand that number to the next file or socket it
// opens (the Wayland connection, say), and output meant for the stream would land there.
Result<> open_standard_streams();

// Lets a write to a pipe or socket whose reader is gone fail with EPIPE instead of ending the
// process: a wallpaper outlives the terminal or log reader it was started from.
Result<> ignore_sigpipe();

}  // namespace duskloom::process
