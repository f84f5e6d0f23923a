#include "renderer/uniform_block.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "gpu/gpu_context.hpp"
#include "log/log.hpp"

namespace duskloom::renderer {

UniformBlock UniformBlock::create(const gpu::GpuContext& gpu, std::uint64_t size,
                                  std::string_view label) {
    UniformBlock block;
    if (gpu.host_mapped_buffers) {
        auto memory = gpu::HostMemory::map(static_cast<std::size_t>(size));
        auto buffer =
            memory ? gpu::create_host_mapped_buffer(gpu.instance, gpu.device, (*memory)->bytes(),
                                                    WGPUBufferUsage_Uniform, *memory, label)
                   : Result<gpu::HostMappedBuffer>(std::unexpected(std::move(memory.error())));
        if (buffer) {
            block.mapped_ = std::move(*buffer);
            block.memory_ = std::move(*memory);
            return block;
        }
        log::debug(log::renderer, "the {} go through the queue: {}", label,
                   buffer.error().message());
    }
    block.buffer_ = gpu.device.create_buffer(WGPUBufferDescriptor{
        .nextInChain = nullptr,
        .label = gpu::str(label),
        .usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst,
        .size = size,
        .mappedAtCreation = 0,
    });
    return block;
}

void UniformBlock::write(const gpu::GpuContext& gpu, std::span<const std::byte> bytes) const {
    if (memory_) {
        const auto target = memory_->bytes();
        std::memcpy(target.data(), bytes.data(), std::min(bytes.size(), target.size()));
        return;
    }
    gpu.queue.write_buffer(buffer_, 0, bytes.data(), bytes.size());
}

}  // namespace duskloom::renderer
