// What a Shadertoy shader reads from a sound input: the browser's Web Audio analyser with its
// default settings, read once per frame into a 512x2 texture of one byte per texel. Row 0 is the
// spectrum (getByteFrequencyData into 512 bytes: the lowest 512 of the 1024 bins), row 1 the
// waveform (getByteTimeDomainData into 512 bytes: the first, i.e. oldest, 512 of the 2048 samples
// analysed). Pure: samples in, bytes out.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct kiss_fftr_state;

namespace duskloom::audio {

inline constexpr std::size_t texture_width = 512;
inline constexpr std::size_t texture_height = 2;
// The analyser's window: 2048 samples, 1024 frequency bins.
inline constexpr std::size_t fft_size = 2048;
inline constexpr std::size_t bin_count = fft_size / 2;

inline constexpr double min_decibels = -100.0;
inline constexpr double max_decibels = -30.0;
inline constexpr double smoothing = 0.8;
inline constexpr double blackman_alpha = 0.16;

class Analyser {
  public:
    Analyser();
    Analyser(Analyser&&) noexcept;
    Analyser& operator=(Analyser&&) noexcept;
    ~Analyser();

    // One frame: `samples` are the last fft_size mono samples, oldest first. The spectrum is
    // smoothed against the one of the previous call.
    void analyse(std::span<const float, fft_size> samples);

    // texture_width * texture_height bytes, row 0 the spectrum, row 1 the waveform. Before the
    // first analyse and after reset(): what silence gives, row 0 all 0 and row 1 all 128.
    std::span<const std::uint8_t> texture() const { return texture_; }

    // Forgets the smoothing and shows silence (the capture restarted).
    void reset();

  private:
    struct FftFree {
        void operator()(kiss_fftr_state* state) const;
    };

    std::unique_ptr<kiss_fftr_state, FftFree> fft_;
    std::array<float, fft_size> window_{};
    std::array<float, fft_size> windowed_{};
    // The FFT's bin_count + 1 bins.
    std::vector<std::complex<float>> spectrum_;
    // The previous call's smoothed magnitudes.
    std::array<double, bin_count> smoothed_{};
    std::array<std::uint8_t, texture_width * texture_height> texture_{};
};

// The byte of a level in decibels: floor(255 / (max - min) * (db - min)), clamped to 0..255.
std::uint8_t decibel_byte(double decibels);
// The byte of a sample: floor(128 * (1 + x)), clamped to 0..255; 128 for NaN.
std::uint8_t sample_byte(float sample);

}  // namespace duskloom::audio
