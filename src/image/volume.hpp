// Volume textures: Shadertoy's .bin files of 8-bit voxels, and the program's own noise volume.
// Like image files, volume files come from anywhere: every size in them is checked against the
// bytes that are there before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace duskloom::image {

// 8-bit voxels, `channels` bytes each, x fastest, then y, then z, no padding.
struct Volume {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    // 1 (grey) to 4 (RGBA).
    std::uint32_t channels = 0;
    std::vector<std::uint8_t> voxels;
};

// The header of a volume file: "BIN\0", then width, height and depth as little-endian 32-bit
// numbers, then the channel count (one byte), a layout byte and a format (16 bits, 0 for 8-bit
// voxels, 10 for 32-bit floats). For 8-bit voxels the last four bytes read as the channel count
// in a little-endian 32-bit number.
inline constexpr std::size_t volume_header_bytes = 20;
// The largest side taken (desktop GPUs take 2048 for 3D textures), and the most voxel bytes
// (256 MiB): a file that claims more is refused before anything is allocated.
inline constexpr std::uint32_t max_volume_side = 2048;
inline constexpr std::uint64_t max_volume_bytes = 256ull * 1024 * 1024;

// Reads a volume file's bytes. The voxels must follow the header, exactly as many as its sizes
// say. Errors say what is wrong, not which file it is: load_volume adds that.
Result<Volume> parse_volume(std::span<const std::uint8_t> bytes);

// Reads the file (at most its header and max_volume_bytes) and parses it; errors say "cannot
// read volume <shown>" with the reason as their cause.
Result<Volume> load_volume(const std::filesystem::path& path, std::string_view shown);

// The texel count of the noise volume a side.
inline constexpr std::uint32_t noise_volume_size = 32;

// The built-in noise volume: noise_volume_size voxels a side, one channel (grey) or four
// (RGBA), every byte an independent, uniformly distributed value, the same on every run and
// every machine.
Volume noise_volume(bool rgba);

}  // namespace duskloom::image
