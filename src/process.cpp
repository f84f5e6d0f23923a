#include "process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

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
                        errno_text(errno));
        if (opened != fd) {
            const int moved = ::dup2(opened, fd);
            const int error = errno;
            ::close(opened);
            if (moved < 0)
                return fail("cannot open /dev/null for closed descriptor {}: {}", fd,
                            errno_text(error));
        }
    }
    return {};
}

Result<> ignore_sigpipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGPIPE, &action, nullptr) != 0)
        return fail("cannot ignore SIGPIPE: {}", errno_text(errno));
    return {};
}

Result<std::unique_ptr<StopSignals>> StopSignals::install() {
    auto signals = std::make_unique<StopSignals>();
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    if (const int code = ::pthread_sigmask(SIG_BLOCK, &stop, &signals->previous_mask_); code != 0)
        return fail("cannot handle SIGTERM and SIGINT: {}", errno_text(code));
    signals->blocked_ = true;
    signals->fd_ = ::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals->fd_ < 0)
        return fail("cannot handle SIGTERM and SIGINT: {}", errno_text(errno));
    return signals;
}

StopSignals::~StopSignals() {
    if (fd_ >= 0) {
        // A stop that arrived is taken here, so that it does not end the process by its default
        // action once the signals are no longer blocked.
        signalfd_siginfo info;
        while (::read(fd_, &info, sizeof info) == sizeof info) {
        }
        ::close(fd_);
    }
    if (blocked_)
        ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

}  // namespace duskloom::process
