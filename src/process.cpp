/*
 * Prepares the process's descriptors and signal handling through direct system calls, turning
 * failures into errors. A SignalDescriptor blocks its signals, opens a signalfd for them, and on
 * destruction undoes both.
 */
#include "process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "loop/signals.hpp"

namespace duskloom::process {

Result<> open_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // Only EBADF means that the number is closed; after any other outcome the descriptor is
        // left alone.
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
        // With only 1 closed, open returns 1 itself and nothing needs moving.
        if (opened != fd) {
            const int moved = ::dup2(opened, fd);
            // Kept before close, which may overwrite errno.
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

Result<std::unique_ptr<SignalDescriptor>> SignalDescriptor::install(
    std::initializer_list<int> signals, std::string_view names) {
    auto descriptor = std::make_unique<SignalDescriptor>();
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : signals)
        sigaddset(&set, signal);
    // pthread_sigmask returns its error code instead of setting errno.
    if (const int code = ::pthread_sigmask(SIG_BLOCK, &set, &descriptor->previous_mask_); code != 0)
        return fail("cannot handle {}: {}", names, errno_text(code));
    // Set before signalfd is tried, so that the destructor restores the mask if that call fails.
    descriptor->blocked_ = true;
    descriptor->fd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (descriptor->fd_ < 0)
        return fail("cannot handle {}: {}", names, errno_text(errno));
    return descriptor;
}

void SignalDescriptor::acknowledge() const {
    loop::take_signals(fd_);
}

SignalDescriptor::~SignalDescriptor() {
    if (fd_ >= 0) {
        // A signal that arrived is taken here, so that it does not act by its default action
        // (ending the process) once the signals are no longer blocked.
        acknowledge();
        ::close(fd_);
    }
    // This puts back the whole mask saved at install, not just this object's signals, so several
    // descriptors must go in the reverse order of their installing, as locals of one function do.
    if (blocked_)
        ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

}  // namespace duskloom::process
