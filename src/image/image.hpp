// Image files turned into pixels for the shaders' textures, and the textures the program makes
// itself. Files come from shader projects copied from anywhere, so every byte is distrusted:
// the format is told by the content, sizes are capped before anything is decoded, and a broken
// file is an error, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace duskloom::image {

// 8-bit RGBA texels, rows from the top of the picture down, width * 4 bytes a row, no padding.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// The largest image taken, checked from the file's header before any pixel is decoded.
struct Limits {
    std::uint32_t max_side;
    std::uint64_t max_pixels;
};

// 16384 is the largest texture side desktop GPUs take; 64 Mi pixels bound one decoded image to
// 256 MiB (a third more with its mipmaps), so a file claiming a huge size cannot make the program
// allocate more than that.
inline constexpr Limits default_limits{16384, 64ull * 1024 * 1024};

// The largest image file read. Textures are seldom more than a few MiB; the bound keeps a
// mistaken or hostile file (a video, a disk image) from being read whole.
inline constexpr std::size_t max_file_bytes = 64 * 1024 * 1024;

// Decodes a PNG or JPEG image, the format told by the bytes themselves, whatever the file is
// called. Other image formats are refused by name. `shown_name` names the file in the
// libraries' warnings, which go to the debug log.
Result<Image> decode(std::span<const std::uint8_t> bytes, std::string_view shown_name,
                     const Limits& limits = default_limits);

// Reads the file (at most max_file_bytes) and decodes it; errors say "cannot read image
// <shown_name>" with the reason as their cause.
Result<Image> load(const std::filesystem::path& path, std::string_view shown_name,
                   const Limits& limits = default_limits);

// The texel count of the noise texture a side.
inline constexpr std::uint32_t noise_size = 256;

// The built-in noise texture: noise_size x noise_size texels, every channel of every texel an
// independent, uniformly distributed byte, the same on every run and every machine.
Image noise_texture();

// Turns the image upside down in place.
void flip_rows(Image& image);

// The mipmap levels below `base`, largest first, down to 1x1: each level half the size of the
// one above (rounded down, at least 1), each texel the rounded average of the 2x2 texels above
// it (2x1 or 1x2 where the level above is 1 texel wide or high). As with GPUs' own box filter,
// the last column or row of a level of odd size > 1 does not reach the level below. Empty for a
// 1x1 or empty base.
std::vector<Image> mip_chain(const Image& base);

}  // namespace duskloom::image
