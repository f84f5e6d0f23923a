#include "audio/sample_ring.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace duskloom::audio {
namespace {

TEST(AudioSampleRing, KeepsTheLastSamplesMixedToMonoOldestFirst) {
    struct Case {
        std::vector<float> pushed;
        std::size_t channels;
        std::size_t asked;
        std::vector<float> expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        // Nothing yet: zeros.
        {{}, 2, 3, {0, 0, 0}},
        // Stereo: 0.5 (L + R); fewer than asked: zeros first.
        {{1, 0, 0.5f, 0.5f}, 2, 3, {0, 0.5f, 0.5f}},
        // More channels: the first two; a partial frame at the end is ignored.
        {{1, 1, 9, 0, 0, 9, 4}, 3, 2, {1, 0}},
        {{0.25f, -0.25f, 1}, 1, 2, {-0.25f, 1}},
        // Not finite: 0.
        {{nan, nan, 1, 1}, 2, 2, {0, 1}},
        // Asking for fewer than there are: the newest.
        {{1, 1, 2, 2, 3, 3}, 2, 2, {2, 3}},
    };
    for (const auto& c : cases) {
        SampleRing ring;
        ring.push(c.pushed, c.channels);
        std::vector<float> out(c.asked, -7.0f);
        ring.latest(out);
        EXPECT_EQ(out, c.expected) << "case with " << c.pushed.size() << " values";
    }
}

TEST(AudioSampleRing, WrapsAroundAndClears) {
    SampleRing ring;
    // 2.5 windows of a ramp, pushed in uneven pieces.
    std::vector<float> ramp(fft_size * 5 / 2);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i);
    for (std::size_t at = 0; at < ramp.size(); at += 300)
        ring.push(std::span(ramp).subspan(at, std::min<std::size_t>(300, ramp.size() - at)), 1);

    std::vector<float> out(fft_size + 10);
    ring.latest(out);
    for (std::size_t i = 0; i < 10; ++i)
        ASSERT_EQ(out[i], 0.0f) << "beyond what the ring keeps";
    for (std::size_t i = 0; i < fft_size; ++i)
        ASSERT_EQ(out[10 + i], ramp[ramp.size() - fft_size + i]) << i;

    ring.clear();
    ring.latest(out);
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace duskloom::audio
