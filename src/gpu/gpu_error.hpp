// What the program does with errors that the GPU layer reports on its own: an uncaptured error
// (a shader that does not compile, a pipeline that does not match) or a lost device ends the
// process with the error's text. Also the one way to end the process while the GPU cannot be
// stopped.
#pragma once

#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "gpu/webgpu/abi.hpp"

namespace duskloom::gpu {

// Writes `report` (if any) to standard error and ends the process with `status` at once, without
// running destructors or exit handlers. For the moments when unwinding would not end: inside a
// GPU-layer callback (the library's own locks are held), or while the GPU still runs a frame
// that does not finish (releasing the device waits until the GPU is idle, which would be never).
[[noreturn]] void end_process_now(int status, const Error* report);

// The error for an uncaptured error of `type` with the GPU layer's `text` as its cause, each line
// of it cut to a line's worth and its control bytes escaped (terminal::cut_lines): it may quote
// the shader.
Error uncaptured_error(WGPUErrorType type, std::string_view text);

// The error for a device lost for `reason`, with the GPU layer's `text` as its cause; nothing
// when the device was not lost but ended on purpose (destroyed, or released with the instance)
// or never made (whoever asked for it reports that).
std::optional<Error> device_loss(WGPUDeviceLostReason reason, std::string_view text);

// The callbacks for the device descriptor: both end the process through end_process_now with
// status 1, the device-lost one only for a loss (see device_loss; it logs the other reasons
// quietly).
WGPUUncapturedErrorCallbackInfo uncaptured_error_callback();
WGPUDeviceLostCallbackInfo device_lost_callback();

}  // namespace duskloom::gpu
