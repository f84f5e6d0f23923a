#include "process.hpp"

#include <fcntl.h>
#include <signal.h>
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

namespace {

// What the handler may touch: plain values, set before the handler is installed.
volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t stop_write_fd = -1;

void on_stop_signal(int number) {
    const int saved = errno;
    if (stop_signal == 0)
        stop_signal = number;
    const char byte = 1;
    // A full pipe already says "stop"; nothing else can go wrong that matters here.
    [[maybe_unused]] const auto written = ::write(stop_write_fd, &byte, 1);
    errno = saved;
}

}  // namespace

Result<std::unique_ptr<StopSignals>> StopSignals::install() {
    auto signals = std::make_unique<StopSignals>();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail("cannot create the stop pipe: {}", errno_text(errno));
    signals->read_fd_ = fds[0];
    signals->write_fd_ = fds[1];
    stop_signal = 0;
    stop_write_fd = fds[1];

    struct sigaction action {};
    action.sa_handler = &on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, &signals->previous_term_) != 0 ||
        ::sigaction(SIGINT, &action, &signals->previous_int_) != 0)
        return fail("cannot handle SIGTERM and SIGINT: {}", errno_text(errno));
    signals->installed_ = true;
    return signals;
}

StopSignals::~StopSignals() {
    if (installed_) {
        ::sigaction(SIGTERM, &previous_term_, nullptr);
        ::sigaction(SIGINT, &previous_int_, nullptr);
    }
    stop_write_fd = -1;
    if (read_fd_ >= 0)
        ::close(read_fd_);
    if (write_fd_ >= 0)
        ::close(write_fd_);
}

int StopSignals::received() {
    return stop_signal;
}

}  // namespace duskloom::process
