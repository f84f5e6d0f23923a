// Volumes: pictures of three dimensions, as Shadertoy keeps them in its .bin files.
#pragma once

#include <cstdint>
#include <vector>

namespace duskloom::image {

struct Volume {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    // Bytes per voxel: 1 (grey) or 4 (RGBA).
    std::uint32_t channels = 0;
    // x fastest, then y, then z.
    std::vector<std::uint8_t> voxels;
};

}  // namespace duskloom::image
