// Textures made here and work on decoded pixels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "image/image.hpp"
#include "image/pcg32.hpp"

namespace duskloom::image {
namespace {

// `half.width` x `half.height` texels averaged from `above`.
void average_into(const Image& above, Image& half) {
    // A level 1 texel wide or high is averaged in that direction from that one texel.
    const std::uint32_t columns = above.width > 1 ? 2 : 1;
    const std::uint32_t rows = above.height > 1 ? 2 : 1;
    // 4, 2 or 1 texels: a level of 3x1 gives columns 2, rows 1 and count 2.
    const std::uint32_t count = columns * rows;
    const std::size_t stride = std::size_t{above.width} * 4;
    std::uint8_t* out = half.rgba.data();
    for (std::uint32_t y = 0; y < half.height; ++y) {
        for (std::uint32_t x = 0; x < half.width; ++x) {
            // Texel (x, y) starts at (x * columns, y * rows) above. From a width of 5, x = 1 reads
            // columns 2 and 3, and column 4 is left out.
            const std::uint8_t* corner =
                above.rgba.data() + std::size_t{y} * rows * stride + std::size_t{x} * columns * 4;
            for (int channel = 0; channel < 4; ++channel) {
                // At most 4 * 255, far within range. Adding half of count before dividing rounds
                // to nearest: 1, 2, 2, 2 sum to 7 and give (7 + 2) / 4 = 2, not 1.
                std::uint32_t sum = 0;
                for (std::uint32_t dy = 0; dy < rows; ++dy)
                    for (std::uint32_t dx = 0; dx < columns; ++dx)
                        sum += corner[dy * stride + dx * 4 + channel];
                *out++ = static_cast<std::uint8_t>((sum + count / 2) / count);
            }
        }
    }
}

}  // namespace

Image noise_texture() {
    Image noise{noise_size, noise_size, std::vector<std::uint8_t>(noise_size * noise_size * 4)};
    Pcg32 generator;
    // One output a texel: red its lowest byte, then green, blue, alpha.
    for (std::size_t i = 0; i < noise.rgba.size(); i += 4) {
        // Split by shifts, not by copying memory, so the machine's byte order cannot change the
        // texture.
        const std::uint32_t bits = generator.next();
        for (int channel = 0; channel < 4; ++channel)
            noise.rgba[i + channel] = static_cast<std::uint8_t>(bits >> (8 * channel));
    }
    return noise;
}

void flip_rows(Image& image) {
    const std::size_t stride = std::size_t{image.width} * 4;
    auto top = image.rgba.begin();
    auto bottom = image.rgba.begin() + static_cast<std::ptrdiff_t>(stride * image.height);
    // Half the height, rounded down: of 5 rows, 0 and 4 then 1 and 3 change places and row 2
    // stays.
    for (std::uint32_t y = 0; y < image.height / 2; ++y) {
        // `bottom` begins one past the last row, so it steps back before the swap, while `top`
        // moves on after it.
        bottom -= static_cast<std::ptrdiff_t>(stride);
        std::swap_ranges(top, top + static_cast<std::ptrdiff_t>(stride), bottom);
        top += static_cast<std::ptrdiff_t>(stride);
    }
}

std::vector<Image> mip_chain(const Image& base) {
    std::vector<Image> levels;
    // A 0x8 base would otherwise enter the loop, and the minimum side of 1 would make average_into
    // read texels that do not exist.
    if (base.width == 0 || base.height == 0)
        return levels;
    // A 5x3 base gives 2x1, then 1x1, and the loop ends.
    for (const Image* above = &base; above->width > 1 || above->height > 1;) {
        const std::uint32_t width = std::max(above->width / 2, 1u);
        const std::uint32_t height = std::max(above->height / 2, 1u);
        Image half{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
        average_into(*above, half);
        levels.push_back(std::move(half));
        // push_back may move the levels in memory, so the pointer is taken afresh after each one,
        // and average_into has finished with the old one by then.
        above = &levels.back();
    }
    return levels;
}

}  // namespace duskloom::image
