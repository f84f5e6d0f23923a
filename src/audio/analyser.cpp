#include "audio/analyser.hpp"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace duskloom::audio {

// The FFT's complex values are pairs of floats, as std::complex<float> is.
static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<float>));

void Analyser::FftFree::operator()(kiss_fftr_state* state) const {
    kiss_fftr_free(state);
}

Analyser::Analyser()
    : fft_(kiss_fftr_alloc(static_cast<int>(fft_size), 0, nullptr, nullptr)),
      spectrum_(bin_count + 1) {
    if (!fft_)
        throw std::bad_alloc();
    // The Blackman window: a0 - a1 cos(2 pi n / N) + a2 cos(4 pi n / N).
    const double a0 = (1.0 - blackman_alpha) / 2.0, a1 = 0.5, a2 = blackman_alpha / 2.0;
    for (std::size_t n = 0; n < fft_size; ++n) {
        const double phase = 2.0 * std::numbers::pi * static_cast<double>(n) / fft_size;
        window_[n] = static_cast<float>(a0 - a1 * std::cos(phase) + a2 * std::cos(2.0 * phase));
    }
    reset();
}

Analyser::Analyser(Analyser&&) noexcept = default;
Analyser& Analyser::operator=(Analyser&&) noexcept = default;
Analyser::~Analyser() = default;

void Analyser::reset() {
    smoothed_.fill(0.0);
    std::fill(texture_.begin(), texture_.begin() + texture_width, std::uint8_t{0});
    std::fill(texture_.begin() + texture_width, texture_.end(), std::uint8_t{128});
}

void Analyser::analyse(std::span<const float, fft_size> samples) {
    for (std::size_t n = 0; n < fft_size; ++n)
        windowed_[n] = samples[n] * window_[n];
    auto* bins = reinterpret_cast<kiss_fft_cpx*>(spectrum_.data());
    kiss_fftr(fft_.get(), windowed_.data(), bins);

    // Smoothing over time on the magnitudes (scaled by 1/N), a value that is not finite becomes
    // 0; then decibels, of which the row keeps the lowest texture_width bins.
    for (std::size_t k = 0; k < bin_count; ++k) {
        const double magnitude = std::hypot(static_cast<double>(bins[k].r), bins[k].i) / fft_size;
        double value = smoothing * smoothed_[k] + (1.0 - smoothing) * magnitude;
        if (!std::isfinite(value))
            value = 0.0;
        smoothed_[k] = value;
        if (k < texture_width)
            texture_[k] = decibel_byte(20.0 * std::log10(value));
    }
    for (std::size_t n = 0; n < texture_width; ++n)
        texture_[texture_width + n] = sample_byte(samples[n]);
}

std::uint8_t decibel_byte(double decibels) {
    if (std::isnan(decibels))
        return 0;
    const double scaled =
        std::floor(255.0 / (max_decibels - min_decibels) * (decibels - min_decibels));
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0, 255.0));
}

std::uint8_t sample_byte(float sample) {
    if (std::isnan(sample))
        return 128;
    const double scaled = std::floor(128.0 * (1.0 + static_cast<double>(sample)));
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0, 255.0));
}

}  // namespace duskloom::audio
