/*
 * Drives a timerfd through its life: created non-blocking, armed for a single expiry, read to
 * clear it.
 */
#include "loop/timer.hpp"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace duskloom::loop {

Result<Timer> Timer::create() {
    Timer timer;
    timer.fd_ = UniqueFd(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    if (timer.fd() < 0)
        return fail("cannot create a timer: {}", errno_text(errno));
    return timer;
}

void Timer::arm_in(std::chrono::nanoseconds delay) {
    // An all-zero time would disarm the timer instead.
    const auto count = std::max<std::chrono::nanoseconds::rep>(delay.count(), 1);
    // The interval stays zero, so the timer fires once. A delay of 1'500'000'000 ns becomes 1
    // second and 500'000'000 ns.
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(count / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(count % 1'000'000'000);
    timerfd_settime(fd(), 0, &when, nullptr);
}

void Timer::disarm() {
    const itimerspec never{};
    timerfd_settime(fd(), 0, &never, nullptr);
}

// With no expiry waiting the read fails at once, as the descriptor is non-blocking, and the result
// is ignored.
void Timer::acknowledge() {
    std::uint64_t expiries = 0;
    [[maybe_unused]] const auto taken = ::read(fd(), &expiries, sizeof expiries);
}

}  // namespace duskloom::loop
