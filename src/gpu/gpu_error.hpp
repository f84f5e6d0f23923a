// What the program does with errors that the GPU layer reports on its own: an uncaptured error
// (a shader that does not compile, a pipeline that does not match) ends the process with the
// error's text; a lost device is logged. Also the one way to end the process while the GPU
// cannot be stopped.
#pragma once

#include <string_view>

#include "base/error.hpp"
#include "gpu/webgpu/abi.hpp"

namespace duskloom::renderer {

// Writes `report` (if any) to standard error and ends the process with `status` at once, without
// running destructors or exit handlers. For the moments when unwinding would not end: inside a
// GPU-layer callback (the library's own locks are held), or while the GPU still runs a frame
// that does not finish (releasing the device waits until the GPU is idle, which would be never).
[[noreturn]] void end_process_now(int status, const Error* report);

// The error for an uncaptured error of `type` with the GPU layer's `text` as its cause.
Error uncaptured_error(WGPUErrorType type, std::string_view text);

// The callbacks for the device descriptor: the uncaptured-error one ends the process through
// end_process_now with status 1; the device-lost one logs (quietly when the device was destroyed on
// purpose).
WGPUUncapturedErrorCallbackInfo uncaptured_error_callback();
WGPUDeviceLostCallbackInfo device_lost_callback();

}  // namespace duskloom::renderer
