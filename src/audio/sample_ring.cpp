/*
 * Keeps the newest samples of a sound as mono in a fixed ring: push() overwrites the oldest, and
 * latest() copies out the newest, padded with zeros at the front.
 */
#include "audio/sample_ring.hpp"

#include <algorithm>
#include <cmath>

namespace duskloom::audio {

void SampleRing::push(std::span<const float> interleaved, std::size_t channels) {
    if (channels == 0)
        return;
    const std::size_t frames = interleaved.size() / channels;
    for (std::size_t f = 0; f < frames; ++f) {
        const float* frame = interleaved.data() + f * channels;
        float mono = channels == 1 ? frame[0] : 0.5f * (frame[0] + frame[1]);
        if (!std::isfinite(mono))
            mono = 0.0f;
        samples_[next_] = mono;
        next_ = (next_ + 1) % samples_.size();
    }
    count_ = std::min(samples_.size(), count_ + frames);
}

void SampleRing::latest(std::span<float> out) const {
    // With a ring of 2048, next_ at 10 and 100 samples kept, reading starts at (10 + 2048 - 100) %
    // 2048 = 1958; adding the size first keeps the unsigned subtraction from wrapping.
    const std::size_t kept = std::min({out.size(), count_, samples_.size()});
    const std::size_t zeros = out.size() - kept;
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(zeros), 0.0f);
    // The oldest of the `kept` newest samples.
    std::size_t at = (next_ + samples_.size() - kept) % samples_.size();
    for (std::size_t i = zeros; i < out.size(); ++i) {
        out[i] = samples_[at];
        at = (at + 1) % samples_.size();
    }
}

void SampleRing::clear() {
    samples_.fill(0.0f);
    next_ = 0;
    count_ = 0;
}

}  // namespace duskloom::audio
