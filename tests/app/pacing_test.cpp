#include "app/pacing.hpp"

#include <chrono>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace duskloom::app {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(FrameInterval, VsyncModeHasNone) {
    EXPECT_FALSE(frame_interval(0).has_value());
}

TEST(FrameInterval, IsOneSecondOverFpsTruncated) {
    struct Case {
        std::uint32_t fps;
        nanoseconds interval;
    };
    const Case cases[] = {
        {1, 1s},
        {30, 33'333'333ns},
        {60, 16'666'666ns},
        {144, 6'944'444ns},
        {1'000'000'000, 1ns},
        {1'000'000'001, 0ns},
        {std::numeric_limits<std::uint32_t>::max(), 0ns},
    };
    for (const auto& c : cases) {
        const auto interval = frame_interval(c.fps);
        ASSERT_TRUE(interval.has_value()) << c.fps;
        EXPECT_EQ(*interval, c.interval) << c.fps;
    }
}

TEST(PacingSleep, SleepsOnlyForTheRestOfTheInterval) {
    struct Case {
        std::optional<nanoseconds> interval;
        nanoseconds elapsed;
        nanoseconds sleep;
    };
    const Case cases[] = {
        // vsync mode never sleeps, however soon the callback came
        {std::nullopt, 0ns, 0ns},
        {std::nullopt, 1ms, 0ns},
        // a 30 fps interval after a 60 Hz callback sleeps for the difference
        {33'333'333ns, 16'700'000ns, 16'633'333ns},
        {33'333'333ns, 0ns, 33'333'333ns},
        // exactly one interval or more: no sleep
        {33'333'333ns, 33'333'333ns, 0ns},
        {33'333'333ns, 2s, 0ns},
        // an interval of 0 (fps above one billion) behaves like vsync
        {0ns, 0ns, 0ns},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pacing_wait(c.interval, c.elapsed), c.sleep) << c.elapsed.count();
}

}  // namespace
}  // namespace duskloom::app
