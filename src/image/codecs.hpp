// The decoders behind decode(), one per format read; for this folder only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "image/image.hpp"

namespace duskloom::image {

// Fails when an image of this size is beyond `limits`; called with the header's size before
// anything is decoded.
Result<> check_size(std::uint64_t width, std::uint64_t height, const Limits& limits);

// `bytes` start with the format's signature.
Result<Image> decode_png(std::span<const std::uint8_t> bytes, std::string_view shown_name,
                         const Limits& limits);
Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes, std::string_view shown_name,
                          const Limits& limits);

}  // namespace duskloom::image
