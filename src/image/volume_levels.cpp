/*
 * Builds a chain of ever smaller copies of a volume by averaging blocks of eight voxels. Each
 * level is computed from the one before it, not from the base, until all three sides are 1. The
 * base itself is not in the result, so a 1x1x1 volume gives an empty chain.
 */
#include "image/volume_levels.hpp"

#include <algorithm>
#include <cstddef>

namespace duskloom::image {
namespace {

// The voxel of `volume` at (x, y, z), clamped to its edge.
const std::uint8_t* voxel(const Volume& volume, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // The sides are unsigned and must not be 0 here, or the subtraction would wrap;
    // volume_mip_chain checks that first.
    x = std::min(x, volume.width - 1);
    y = std::min(y, volume.height - 1);
    z = std::min(z, volume.depth - 1);
    const std::size_t index = (std::size_t{z} * volume.height + y) * volume.width + x;
    return volume.voxels.data() + index * volume.channels;
}

Volume halve(const Volume& above) {
    Volume half{
        .width = std::max(above.width / 2, 1u),
        .height = std::max(above.height / 2, 1u),
        .depth = std::max(above.depth / 2, 1u),
        .channels = above.channels,
        .voxels = {},
    };
    half.voxels.resize(std::size_t{half.width} * half.height * half.depth * half.channels);
    // A side that is already 1 long takes its one voxel twice.
    const std::uint32_t step_x = above.width > 1 ? 1 : 0;
    const std::uint32_t step_y = above.height > 1 ? 1 : 0;
    const std::uint32_t step_z = above.depth > 1 ? 1 : 0;
    std::uint8_t* out = half.voxels.data();
    for (std::uint32_t z = 0; z < half.depth; ++z)
        for (std::uint32_t y = 0; y < half.height; ++y)
            for (std::uint32_t x = 0; x < half.width; ++x)
                for (std::uint32_t channel = 0; channel < half.channels; ++channel) {
                    // Eight bytes sum to at most 2040, and adding 4 before dividing rounds to the
                    // nearest: a sum of 12 gives 2.
                    unsigned sum = 0;
                    // The three bits of corner choose the step in x, y and z: corner 5 is binary
                    // 101, a step in x and z but none in y.
                    for (std::uint32_t corner = 0; corner < 8; ++corner)
                        sum += voxel(above, 2 * x + (corner & 1) * step_x,
                                     2 * y + ((corner >> 1) & 1) * step_y,
                                     2 * z + ((corner >> 2) & 1) * step_z)[channel];
                    *out++ = static_cast<std::uint8_t>((sum + 4) / 8);
                }
    return half;
}

}  // namespace

std::vector<Volume> volume_mip_chain(const Volume& base) {
    std::vector<Volume> levels;
    if (base.width == 0 || base.height == 0 || base.depth == 0 || base.channels == 0 ||
        base.voxels.size() != std::size_t{base.width} * base.height * base.depth * base.channels)
        return levels;
    for (const Volume* above = &base; above->width > 1 || above->height > 1 || above->depth > 1;) {
        // halve has finished reading above before push_back can move the vector's elements, and
        // the pointer is then taken afresh.
        levels.push_back(halve(*above));
        above = &levels.back();
    }
    return levels;
}

}  // namespace duskloom::image
