// A uniform buffer that the renderer rewrites for every frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "gpu/host_memory.hpp"
#include "gpu/webgpu/handles.hpp"

namespace duskloom::gpu {
struct GpuContext;
}

namespace duskloom::renderer {

// Where the device can wrap memory of the program's, the buffer is a page of that memory and a
// write is a plain store, with no staging memory and no copy on the GPU; elsewhere each write
// goes through the queue. Either way a write is seen by the frames submitted after it. Writes
// in place rely on the frames being drawn one at a time: none is still drawing when the next
// write comes (a renderer draws no frame while its last one is in flight).
class UniformBlock {
  public:
    UniformBlock() = default;
    // `size` bytes of zero.
    static UniformBlock create(const gpu::GpuContext& gpu, std::uint64_t size,
                               std::string_view label);

    const gpu::Buffer& buffer() const { return mapped_ ? mapped_.buffer() : buffer_; }
    explicit operator bool() const { return mapped_ || buffer_; }
    // Whether writes are stores into the buffer's own memory.
    bool in_place() const { return memory_ != nullptr; }

    // Writes `bytes` at the start of the buffer.
    void write(const gpu::GpuContext& gpu, std::span<const std::byte> bytes) const;

  private:
    // The buffer over `memory_` where the device can wrap it, else one of the library's own.
    gpu::HostMappedBuffer mapped_;
    gpu::Buffer buffer_;
    std::shared_ptr<gpu::HostMemory> memory_;
};

}  // namespace duskloom::renderer
