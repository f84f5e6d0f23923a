#include "app/pacing.hpp"

namespace duskloom::app {

std::optional<std::chrono::nanoseconds> frame_interval(std::uint32_t fps) {
    if (fps == 0)
        return std::nullopt;
    return std::chrono::nanoseconds(std::chrono::nanoseconds(std::chrono::seconds(1)).count() /
                                    fps);
}

std::chrono::nanoseconds pacing_wait(std::optional<std::chrono::nanoseconds> interval,
                                     std::chrono::nanoseconds elapsed) {
    if (!interval || elapsed >= *interval)
        return std::chrono::nanoseconds::zero();
    return *interval - elapsed;
}

}  // namespace duskloom::app
