#include "process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace duskloom::process {

Result<> open_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower descriptors are open by now, so this one is the lowest free number.
        int opened;
        do {
            opened = ::open("/dev/null", O_RDWR);
        } while (opened < 0 && errno == EINTR);
        if (opened < 0)
            return fail("cannot open /dev/null for closed descriptor {}: {}", fd,
                        std::strerror(errno));
        if (opened != fd) {
            const int moved = ::dup2(opened, fd);
            const int error = errno;
            ::close(opened);
            if (moved < 0)
                return fail("cannot open /dev/null for closed descriptor {}: {}", fd,
                            std::strerror(error));
        }
    }
    return {};
}

Result<> ignore_sigpipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGPIPE, &action, nullptr) != 0)
        return fail("cannot ignore SIGPIPE: {}", std::strerror(errno));
    return {};
}

}  // namespace duskloom::process
