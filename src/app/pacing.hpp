// Frame pacing arithmetic: the frame interval of a frame-rate cap and the wait before a capped
// frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace duskloom::app {

// One second divided by `fps`, truncated to whole nanoseconds; absent for 0 (vsync mode).
std::optional<std::chrono::nanoseconds> frame_interval(std::uint32_t fps);

// How long a surface's frame waits when `elapsed` has passed since its previous one: the rest
// of the interval, or nothing when there is no interval or it has already passed.
std::chrono::nanoseconds pacing_wait(std::optional<std::chrono::nanoseconds> interval,
                                     std::chrono::nanoseconds elapsed);

}  // namespace duskloom::app
