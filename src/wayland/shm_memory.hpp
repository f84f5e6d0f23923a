// Anonymous shared memory (a memfd) mapped into the process, to be handed to the compositor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/error.hpp"

namespace duskloom::wayland {

class SharedMemory {
  public:
    static Result<SharedMemory> create(std::size_t size);

    SharedMemory() = default;
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    ~SharedMemory();

    int fd() const { return fd_; }
    std::size_t size() const { return size_; }
    std::span<std::uint8_t> bytes() const { return {data_, size_}; }

    // Backs [offset, offset + size) with memory now, in one go, rather than page by page as it
    // is first written (which costs far more per page); false where the kernel cannot.
    bool populate(std::size_t offset, std::size_t size) const;

  private:
    void reset();

    int fd_ = -1;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace duskloom::wayland
