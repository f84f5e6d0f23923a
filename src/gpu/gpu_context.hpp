// The one set of GPU objects the whole process shares: instance, adapter, device and queue.
#pragma once

#include <memory>

#include "base/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace duskloom::gpu {

// Which back ends the context may use; the program uses both.
enum class Backends { VulkanAndGl, VulkanOnly, GlOnly };

// Immutable after construction; shared by every surface renderer, which receive it on each call.
struct GpuContext {
    gpu::Instance instance;
    gpu::Adapter adapter;
    gpu::Device device;
    gpu::Queue queue;
    // The device can wrap memory the program mapped as a buffer, so that frames are copied
    // straight into shared memory (see gpu::create_host_mapped_buffer).
    bool host_mapped_buffers = false;
    // 32-bit float textures can be read through a filtering sampler.
    bool float32_filterable = false;

    // Opens one GPU device: Vulkan adapters first with discrete GPUs ahead, then OpenGL ES
    // adapters, each tried in turn with its full limits. Blocks until done. Logs the choice and
    // each adapter that fails. Needs nothing from the compositor: frames reach it through shared
    // memory.
    static Result<std::shared_ptr<GpuContext>> create(Backends which = Backends::VulkanAndGl);
};

}  // namespace duskloom::gpu
