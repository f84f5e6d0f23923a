#include "wayland/frame_pacing.hpp"

namespace duskloom::wayland {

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

float shader_time(std::chrono::nanoseconds elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto remainder = elapsed - seconds;
    return static_cast<float>(seconds.count()) +
           static_cast<float>(remainder.count()) / 1'000'000'000.0F;
}

}  // namespace duskloom::wayland
