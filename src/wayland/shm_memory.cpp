#include "wayland/shm_memory.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace duskloom::wayland {

Result<SharedMemory> SharedMemory::create(std::size_t size) {
    SharedMemory memory;
    memory.fd_ = memfd_create("duskloom-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memory.fd_ < 0)
        return fail("memfd_create: {}", errno_text(errno));
    if (ftruncate(memory.fd_, static_cast<off_t>(size)) != 0)
        return fail("cannot size shared memory to {} bytes: {}", size, errno_text(errno));
    // The compositor maps the same memory: it must never shrink under it.
    (void)fcntl(memory.fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memory.fd_, 0);
    if (data == MAP_FAILED)
        return fail("cannot map {} bytes of shared memory: {}", size, errno_text(errno));
    memory.data_ = static_cast<std::uint8_t*>(data);
    memory.size_ = size;
    return memory;
}

bool SharedMemory::populate(std::size_t offset, std::size_t size) const {
#ifdef MADV_POPULATE_WRITE
    if (offset > size_ || size > size_ - offset)
        return false;
    return madvise(data_ + offset, size, MADV_POPULATE_WRITE) == 0;
#else
    static_cast<void>(offset);
    static_cast<void>(size);
    return false;
#endif
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SharedMemory::~SharedMemory() {
    reset();
}

void SharedMemory::reset() {
    if (data_ != nullptr)
        munmap(data_, size_);
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    data_ = nullptr;
    size_ = 0;
}

}  // namespace duskloom::wayland
