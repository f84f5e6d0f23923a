#include "gpu/gpu_error.hpp"

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "gpu/webgpu/handles.hpp"
#include "log/log.hpp"
#include "log/stderr.hpp"
#include "text/terminal.hpp"

namespace duskloom::gpu {

void end_process_now(int status, const Error* report) {
    if (report != nullptr)
        log::write_last_words(format_report(*report));
    // _exit, not exit: no destructor and no exit handler may run. The GPU objects' owners would
    // release the device, and the library then waits for the GPU to finish its work; the
    // library's static objects would do the same at exit. Every file the program writes is
    // written without buffering, so nothing is lost; the compositor cleans up after a client
    // that disconnects.
    _exit(status);
}

Error uncaptured_error(WGPUErrorType type, std::string_view text) {
    std::string_view message = "GPU error";
    switch (type) {
        case WGPUErrorType_Validation:
            message = "GPU validation error";
            break;
        case WGPUErrorType_OutOfMemory:
            message = "GPU out-of-memory error";
            break;
        case WGPUErrorType_Internal:
            message = "GPU internal error";
            break;
        default:
            break;
    }
    if (text.empty())
        return Error(std::string(message));
    // The text quotes the shader where it is about one (a WGSL line, a name from it).
    return Error(std::string(message), {terminal::cut_lines(text)});
}

std::optional<Error> device_loss(WGPUDeviceLostReason reason, std::string_view text) {
    switch (reason) {
        case WGPUDeviceLostReason_Destroyed:
        case WGPUDeviceLostReason_CallbackCancelled:
        case WGPUDeviceLostReason_FailedCreation:
            return std::nullopt;
        default:
            break;
    }
    if (text.empty())
        return Error("GPU device lost");
    return Error("GPU device lost", {std::string(text)});
}

namespace {

void on_uncaptured_error(const WGPUDevice*, WGPUErrorType type, WGPUStringView message, void*,
                         void*) {
    const Error error = uncaptured_error(type, gpu::view(message));
    end_process_now(1, &error);
}

void on_device_lost(const WGPUDevice*, WGPUDeviceLostReason reason, WGPUStringView message, void*,
                    void*) {
    const auto text = gpu::view(message);
    // Nothing drawn after a loss reaches the screen: the program ends, and the service that
    // started it starts it again on a new device.
    if (const auto loss = device_loss(reason, text))
        end_process_now(1, &*loss);
    if (reason == WGPUDeviceLostReason_FailedCreation) {
        // The failed request itself is reported by whoever asked for the device.
        log::debug(log::renderer, "GPU device creation failed: {}", text);
        return;
    }
    log::debug(log::renderer, "GPU device released: {}", text);
}

}  // namespace

WGPUUncapturedErrorCallbackInfo uncaptured_error_callback() {
    WGPUUncapturedErrorCallbackInfo info{};
    info.callback = &on_uncaptured_error;
    return info;
}

WGPUDeviceLostCallbackInfo device_lost_callback() {
    WGPUDeviceLostCallbackInfo info{};
    info.mode = WGPUCallbackMode_AllowSpontaneous;
    info.callback = &on_device_lost;
    return info;
}

}  // namespace duskloom::gpu
