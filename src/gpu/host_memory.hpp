// Private memory of the program's, mapped in whole pages, that the GPU can be given as the
// storage of a buffer (see gpu::create_host_mapped_buffer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/error.hpp"

namespace duskloom::gpu {

class HostMemory {
    // Only map() makes one.
    struct Mapping {
        std::uint8_t* data;
        std::size_t size;
    };

  public:
    // At least `size` bytes, zero, rounded up to whole pages.
    static Result<std::shared_ptr<HostMemory>> map(std::size_t size);

    explicit HostMemory(Mapping mapping) : data_(mapping.data), size_(mapping.size) {}
    HostMemory(const HostMemory&) = delete;
    HostMemory& operator=(const HostMemory&) = delete;
    ~HostMemory();

    std::span<std::uint8_t> bytes() const { return {data_, size_}; }

  private:
    std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace duskloom::gpu
