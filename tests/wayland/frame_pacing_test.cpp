#include "wayland/frame_pacing.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace duskloom::wayland {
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

TEST(ShaderTime, AddsTheFractionToTheWholeSeconds) {
    EXPECT_EQ(shader_time(0ns), 0.0F);
    EXPECT_EQ(shader_time(500ms), 0.5F);
    EXPECT_EQ(shader_time(1s + 250ms), 1.25F);
    EXPECT_EQ(shader_time(90s), 90.0F);
    // Each part is rounded to float on its own before they are added.
    const nanoseconds elapsed = 12s + 345'678'901ns;
    EXPECT_EQ(shader_time(elapsed), 12.0F + static_cast<float>(345'678'901) / 1e9F);
}

TEST(ShaderTime, StepGrowsWithTheRunningTime) {
    // Past 65 536 s a float can only hold multiples of 1/128 s.
    const nanoseconds base = 70'000s;
    EXPECT_EQ(shader_time(base + 1ms), shader_time(base));
    const float a = shader_time(base + 10ms);
    const float b = shader_time(base + 20ms);
    EXPECT_EQ(std::fmod(b - a, 0.0078125F), 0.0F);
    EXPECT_GT(shader_time(base + 10ms), shader_time(base));
}

}  // namespace
}  // namespace duskloom::wayland
