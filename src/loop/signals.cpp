/*
 * Drains a signalfd record by record until a read no longer yields a whole one, keeping the newest
 * signal number.
 */
#include "loop/signals.hpp"

#include <sys/signalfd.h>
#include <unistd.h>

namespace duskloom::loop {

void take_signals(int fd) {
    take_last_signal(fd);
}

std::optional<int> take_last_signal(int fd) {
    std::optional<int> last;
    signalfd_siginfo info;
    while (::read(fd, &info, sizeof info) == sizeof info)
        last = static_cast<int>(info.ssi_signo);
    return last;
}

}  // namespace duskloom::loop
