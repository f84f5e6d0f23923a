#include "renderer/uniforms.hpp"

#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

namespace duskloom::renderer {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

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
}  // namespace duskloom::renderer
