#include "gpu/host_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace duskloom::gpu {

Result<std::shared_ptr<HostMemory>> HostMemory::map(std::size_t size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + page - 1) / page * page;
    void* data = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        return fail("cannot map {} bytes: {}", rounded, errno_text(errno));
    return std::make_shared<HostMemory>(Mapping{static_cast<std::uint8_t*>(data), rounded});
}

HostMemory::~HostMemory() {
    munmap(data_, size_);
}

}  // namespace duskloom::gpu
