#include "loop/signals.hpp"

#include <sys/signalfd.h>
#include <unistd.h>

namespace duskloom::loop {

void take_signals(int fd) {
    signalfd_siginfo info;
    while (::read(fd, &info, sizeof info) == sizeof info) {
    }
}

}  // namespace duskloom::loop
