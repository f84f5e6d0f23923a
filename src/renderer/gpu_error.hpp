// What the program does with errors that the GPU layer reports on its own: an uncaptured error
// (a shader that does not compile, a pipeline that does not match) ends the process with the
// error's text; a lost device is logged.
#pragma once

#include <string_view>

#include "error.hpp"
#include "renderer/webgpu/abi.hpp"

namespace duskloom::renderer {

// Writes the error report to standard error and ends the process with status 1 at once, without
// running destructors: it may be called from inside a GPU-layer call.
[[noreturn]] void gpu_fatal(const Error& error);

// The error for an uncaptured error of `type` with the GPU layer's `text` as its cause.
Error uncaptured_error(WGPUErrorType type, std::string_view text);

// The callbacks for the device descriptor: the uncaptured-error one ends the process through
// gpu_fatal; the device-lost one logs (quietly when the device was destroyed on purpose).
WGPUUncapturedErrorCallbackInfo uncaptured_error_callback();
WGPUDeviceLostCallbackInfo device_lost_callback();

}  // namespace duskloom::renderer
