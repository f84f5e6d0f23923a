// The one set of GPU objects the whole process shares: instance, adapter, device, queue and the
// instant the context was completed, which is the time origin of every shader's `time`.
#pragma once

#include <chrono>
#include <memory>

#include "error.hpp"
#include "renderer/display_handle.hpp"
#include "renderer/webgpu/handles.hpp"

namespace duskloom::renderer {

// The GPU instance together with the display it serves, which it owns.
class GpuInstance : public gpu::Instance {
  public:
    GpuInstance(gpu::Instance instance, DisplayHandleWrapper display)
        : gpu::Instance(std::move(instance)), display_(display) {}

    const DisplayHandleWrapper& display() const { return display_; }

  private:
    DisplayHandleWrapper display_;
};

// Which back ends the context may use; the program uses both.
enum class Backends { VulkanAndGl, VulkanOnly, GlOnly };

// Immutable after construction; shared by every surface renderer, which receive it on each call.
struct GpuContext {
    GpuInstance instance;
    gpu::Adapter adapter;
    gpu::Device device;
    gpu::Queue queue;
    std::chrono::steady_clock::time_point start;
    // The device can wrap memory the program mapped as a buffer, so that frames are copied
    // straight into shared memory (see gpu::create_host_mapped_buffer).
    bool host_mapped_buffers = false;

    // Opens one GPU device for the Wayland display `display` (a wl_display*): Vulkan adapters
    // first with discrete GPUs ahead, then OpenGL ES adapters, each tried in turn with its full
    // limits. Blocks until done. Logs the choice and each adapter that fails.
    static Result<std::shared_ptr<GpuContext>> create(void* display);
    static Result<std::shared_ptr<GpuContext>> create(void* display, Backends which);
};

}  // namespace duskloom::renderer
