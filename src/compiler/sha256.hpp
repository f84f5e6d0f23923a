// SHA-256 (FIPS 180-4), for naming and checking cached files. Not used for secrecy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace duskloom::renderer {

class Sha256 {
  public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();

    Sha256& update(std::span<const std::uint8_t> bytes);
    Sha256& update(std::string_view text);
    // The digest of everything given so far; the object is spent afterwards.
    Digest finish();

    static Digest of(std::span<const std::uint8_t> bytes) {
        return Sha256().update(bytes).finish();
    }

  private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> block_{};
    std::size_t block_used_ = 0;
    std::uint64_t length_ = 0;
};

// Lower-case hexadecimal, two digits per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace duskloom::renderer
