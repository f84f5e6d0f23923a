#include "log/stderr.hpp"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "text/terminal.hpp"

namespace duskloom::log {

bool write_stderr(std::string_view text, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!text.empty()) {
        // A pipe that polls writable has room for at least PIPE_BUF bytes, so a write of no more
        // than that does not block (unless another writer fills the pipe in between).
        pollfd stream{.fd = STDERR_FILENO, .events = POLLOUT, .revents = 0};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(&stream, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (stream.revents & POLLOUT) == 0 ||
            (stream.revents & (POLLERR | POLLNVAL)) != 0)
            return false;
        const ssize_t written =
            ::write(STDERR_FILENO, text.data(), std::min<std::size_t>(text.size(), PIPE_BUF));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool write_last_words(std::string_view text) {
    return write_stderr(terminal::escape_controls(text), std::chrono::seconds(1));
}

}  // namespace duskloom::log
