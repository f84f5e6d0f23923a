#include "files/read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "base/unique_fd.hpp"

namespace duskloom::files {

namespace {

// The system's text for `error_number` followed by its number, e.g.
// "No such file or directory (os error 2)".
std::string os_error_text(int error_number) {
    return fmt::format("{} (os error {})", errno_text(error_number), error_number);
}

// Why a file of this kind is refused; only regular files are read. A directory gets the
// system's own words, the same as reading one would give.
std::string not_regular_text(mode_t mode) {
    if (S_ISDIR(mode))
        return os_error_text(EISDIR);
    const char* kind = S_ISFIFO(mode)   ? "a named pipe"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "an unknown kind of file";
    return fmt::format("not a regular file ({})", kind);
}

Result<> check_file(const struct stat& status, std::size_t limit) {
    if (!S_ISREG(status.st_mode))
        return fail("{}", not_regular_text(status.st_mode));
    if (status.st_size > static_cast<off_t>(limit))
        return fail("{}", too_large_text(limit));
    return {};
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
    // Looked at before it is opened, so that a device or a pipe is never opened at all.
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return fail("{}", os_error_text(errno));
    if (auto checked = check_file(status, limit); !checked)
        return std::unexpected(std::move(checked.error()));

    // Non-blocking, in case the path has become a pipe in between: opening one without a writer
    // would otherwise wait for a writer forever. Regular files ignore the flag.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail("{}", os_error_text(errno));
    UniqueFd file(fd);
    if (::fstat(file.get(), &status) != 0)
        return fail("{}", os_error_text(errno));
    if (auto checked = check_file(status, limit); !checked)
        return std::unexpected(std::move(checked.error()));

    return read_at_most(file.get(), limit, static_cast<std::size_t>(status.st_size));
}

std::string too_large_text(std::size_t limit) {
    return fmt::format("file is larger than {} bytes", limit);
}

Result<std::string> read_at_most(int fd, std::size_t limit, std::size_t expected) {
    std::string bytes;
    bytes.reserve(std::min(expected, limit) + 1);
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        // One byte beyond the limit is enough to know the file is too large.
        const std::size_t wanted = std::min(chunk.size(), limit + 1 - bytes.size());
        const ssize_t got = ::read(fd, chunk.data(), wanted);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail("{}", os_error_text(errno));
        }
        if (got == 0)
            return bytes;
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
        if (bytes.size() > limit)
            return fail("{}", too_large_text(limit));
    }
}

}  // namespace duskloom::files
