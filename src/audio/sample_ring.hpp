// The last samples of a sound, mixed to mono: what the analyser reads each frame.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "audio/analyser.hpp"

namespace duskloom::audio {

class SampleRing {
  public:
    // Appends interleaved frames of `channels` samples each (a partial frame at the end is
    // ignored), each mixed to mono: 0.5 (L + R) of the first two channels, the sample itself
    // of a single channel. Values that are not finite count as 0.
    void push(std::span<const float> interleaved, std::size_t channels);

    // The last out.size() samples, oldest first; zeros where fewer came (or more are asked for
    // than the ring keeps).
    void latest(std::span<float> out) const;

    // Forgets everything: latest() reads zeros.
    void clear();

  private:
    std::array<float, fft_size> samples_{};
    // Where the next sample goes; also the oldest sample once the ring is full.
    std::size_t next_ = 0;
    std::size_t count_ = 0;
};

}  // namespace duskloom::audio
