#include "audio/analyser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace duskloom::audio {
namespace {

using Window = std::array<float, fft_size>;

// A sine that makes exactly `cycles` turns in the window: its frequency is bin `cycles`'s centre.
Window sine(double cycles, double amplitude) {
    Window samples{};
    for (std::size_t n = 0; n < fft_size; ++n)
        samples[n] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * cycles *
                                                             static_cast<double>(n) / fft_size));
    return samples;
}

// The byte of a magnitude, from the analyser's definition: 20 log10, -100..-30 dB onto 0..255.
int expected_byte(double magnitude) {
    if (magnitude <= 0.0)
        return 0;
    const double db = 20.0 * std::log10(magnitude);
    return static_cast<int>(std::clamp(std::floor(255.0 / 70.0 * (db + 100.0)), 0.0, 255.0));
}

std::span<const std::uint8_t> spectrum(const Analyser& analyser) {
    return analyser.texture().first(texture_width);
}
std::span<const std::uint8_t> waveform(const Analyser& analyser) {
    return analyser.texture().subspan(texture_width, texture_width);
}

// Analyses the same window until the smoothing has settled (0.8^200 is far below a byte).
void settle(Analyser& analyser, const Window& samples) {
    for (int i = 0; i < 200; ++i)
        analyser.analyse(samples);
}

TEST(AudioAnalyser, SilenceBeforeAnyFrameAfterResetAndOfZeros) {
    Analyser analyser;
    auto expect_silence = [&](const char* when) {
        ASSERT_EQ(analyser.texture().size(), texture_width * texture_height);
        for (std::size_t x = 0; x < texture_width; ++x) {
            ASSERT_EQ(spectrum(analyser)[x], 0) << when << ", bin " << x;
            ASSERT_EQ(waveform(analyser)[x], 128) << when << ", sample " << x;
        }
    };
    expect_silence("before the first frame");
    analyser.analyse(Window{});
    expect_silence("zeros");
    settle(analyser, sine(40, 0.5));
    ASSERT_GT(spectrum(analyser)[40], 200);
    analyser.reset();
    expect_silence("after reset");
}

// A windowed sine at a bin's centre: with the Blackman window (a0 0.42, a1 0.5, a2 0.08) the
// magnitude over N is A/2 times a0 at the bin, a1/2 one bin off, a2/2 two bins off and nothing
// further out.
TEST(AudioAnalyser, BinCentredSinePeaksWhereTheBlackmanWindowSays) {
    struct Case {
        int bin;
        double amplitude;
    };
    const Case cases[] = {
        {10, 0.01},
        {200, 0.001},
        {333, 0.05},
        // Full scale: the peak and its neighbours clip at 255, two bins off does not.
        {100, 1.0},
        // The last bin of the row: its upper neighbours are not in the texture.
        {511, 0.1},
        // Low enough that the two-off bins fall under -100 dB.
        {50, 0.0001},
    };
    const double falloff[] = {0.42, 0.25, 0.04};
    for (const auto& c : cases) {
        Analyser analyser;
        settle(analyser, sine(c.bin, c.amplitude));
        for (int x = 0; x < static_cast<int>(texture_width); ++x) {
            const int offset = std::abs(x - c.bin);
            const double magnitude = offset < 3 ? c.amplitude / 2.0 * falloff[offset] : 0.0;
            EXPECT_NEAR(spectrum(analyser)[x], expected_byte(magnitude), 1)
                << "tone at bin " << c.bin << " amplitude " << c.amplitude << ", bin " << x;
        }
    }
}

TEST(AudioAnalyser, TonesAboveTheRowLeaveItDark) {
    // Bins 512..1023 are analysed but not kept: a tone at bin 700 shows nowhere in row 0.
    Analyser analyser;
    settle(analyser, sine(700, 0.5));
    for (std::size_t x = 0; x < texture_width; ++x)
        ASSERT_EQ(spectrum(analyser)[x], 0) << "bin " << x;
}

// Smoothing over time: each frame keeps 0.8 of the previous magnitude and takes 0.2 of the new
// one. A tone that starts rises as 1 - 0.8^n, one that stops decays as 0.8^n.
TEST(AudioAnalyser, SmoothingRisesAndDecaysByPowersOfPointEight) {
    constexpr int bin = 64;
    constexpr double amplitude = 0.1;
    const double peak = amplitude / 2.0 * 0.42;
    const Window tone = sine(bin, amplitude);

    Analyser analyser;
    for (int n = 1; n <= 12; ++n) {
        analyser.analyse(tone);
        EXPECT_NEAR(spectrum(analyser)[bin], expected_byte(peak * (1.0 - std::pow(0.8, n))), 1)
            << "frame " << n << " of the tone";
    }
    settle(analyser, tone);
    for (int n = 1; n <= 30; ++n) {
        analyser.analyse(Window{});
        EXPECT_NEAR(spectrum(analyser)[bin], expected_byte(peak * std::pow(0.8, n)), 1)
            << "frame " << n << " of silence";
    }
}

TEST(AudioAnalyser, WaveformBytesOfEachSampleValue) {
    struct Case {
        float sample;
        int byte;
    };
    const Case cases[] = {
        {0.0f, 128},
        {1.0f / 128, 129},
        {-1.0f / 128, 127},
        {0.5f, 192},
        {-0.5f, 64},
        {0.99f, 254},
        {1.0f, 255},
        {-1.0f, 0},
        {3.0f, 255},
        {-2.0f, 0},
        {std::numeric_limits<float>::infinity(), 255},
        {std::numeric_limits<float>::quiet_NaN(), 128},
    };
    for (const auto& c : cases) {
        Window samples{};
        samples.fill(c.sample);
        Analyser analyser;
        analyser.analyse(samples);
        EXPECT_EQ(waveform(analyser)[0], c.byte) << "sample " << c.sample;
        EXPECT_EQ(waveform(analyser)[texture_width - 1], c.byte) << "sample " << c.sample;
    }
}

TEST(AudioAnalyser, SamplesThatAreNotFiniteGiveADarkSpectrumNotGarbage) {
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Window samples = sine(30, 0.5);
        samples[1000] = bad;
        Analyser analyser;
        analyser.analyse(samples);
        for (std::size_t x = 0; x < texture_width; ++x)
            ASSERT_EQ(spectrum(analyser)[x], 0) << "bin " << x;
        // The next good frame starts the smoothing over.
        analyser.analyse(sine(30, 0.5));
        EXPECT_NEAR(spectrum(analyser)[30], expected_byte(0.2 * 0.25 * 0.42), 1);
    }
}

// The row holds the first 512 of the 2048 samples analysed, i.e. the oldest.
TEST(AudioAnalyser, WaveformRowFollowsTheOldestSamples) {
    struct Ramp {
        float start, step;
        // The byte of sample n.
        int (*byte)(int n);
    };
    const Ramp ramps[] = {
        {-1.0f, 1.0f / 1024, [](int n) { return n / 8; }},
        {1.0f, -1.0f / 1024, [](int n) { return n == 0 ? 255 : 255 - (n - 1) / 8; }},
        {0.0f, 1.0f / 4096, [](int n) { return 128 + n / 32; }},
    };
    for (const auto& ramp : ramps) {
        Window samples{};
        for (std::size_t n = 0; n < fft_size; ++n)
            samples[n] = ramp.start + ramp.step * static_cast<float>(n);
        Analyser analyser;
        analyser.analyse(samples);
        for (int n = 0; n < static_cast<int>(texture_width); ++n)
            ASSERT_EQ(waveform(analyser)[n], ramp.byte(n))
                << "ramp from " << ramp.start << ", sample " << n;
    }
}

}  // namespace
}  // namespace duskloom::audio
