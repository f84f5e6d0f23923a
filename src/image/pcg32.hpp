// The generator behind the program's own noise textures.
#pragma once

#include <cstdint>

namespace duskloom::image {

// A permuted congruential generator (PCG, 32-bit output): a 64-bit linear congruential state,
// each output taken from the state before the step by an xor-shift of its high bits and a
// rotation by its top five. It starts from the same state on every run, so the noise is the
// same everywhere.
class Pcg32 {
  public:
    std::uint32_t next() {
        const std::uint64_t old = state_;
        state_ = old * multiplier + increment;
        const auto mixed = static_cast<std::uint32_t>(((old >> 18) ^ old) >> 27);
        const auto rotation = static_cast<unsigned>(old >> 59);
        return (mixed >> rotation) | (mixed << ((32 - rotation) & 31));
    }

  private:
    static constexpr std::uint64_t multiplier = 6364136223846793005u;
    // Any odd number; this one is Knuth's MMIX increment.
    static constexpr std::uint64_t increment = 1442695040888963407u;
    // "duskloom" in ASCII.
    std::uint64_t state_ = 0x6475736b6c6f6f6du;
};

}  // namespace duskloom::image
