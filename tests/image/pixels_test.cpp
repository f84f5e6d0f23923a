#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "image/image.hpp"

namespace duskloom::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::array<std::uint8_t, 4> texel(const Image& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * image.width + x) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

// Shaders made with this texture look the same everywhere: its texels are fixed for good.
TEST(NoiseTexture, IsTheSameEverywhere) {
    const Image noise = noise_texture();
    ASSERT_EQ(noise.width, 256u);
    ASSERT_EQ(noise.height, 256u);
    ASSERT_EQ(noise.rgba.size(), 256u * 256 * 4);
    EXPECT_EQ(noise_texture().rgba, noise.rgba);
    // Worked out apart from the program's code.
    using Texel = std::array<std::uint8_t, 4>;
    EXPECT_EQ(texel(noise, 0, 0), (Texel{212, 234, 104, 236}));
    EXPECT_EQ(texel(noise, 1, 0), (Texel{251, 193, 93, 79}));
    EXPECT_EQ(texel(noise, 3, 17), (Texel{107, 24, 182, 18}));
    EXPECT_EQ(texel(noise, 255, 255), (Texel{192, 243, 128, 194}));
}

TEST(NoiseTexture, ChannelsAreUniformAndIndependent) {
    const Image noise = noise_texture();
    const std::size_t texels = std::size_t{noise.width} * noise.height;
    // 256 of each value per channel on average; a fair source strays by about 16.
    for (int channel = 0; channel < 4; ++channel) {
        std::array<int, 256> counts{};
        for (std::size_t i = 0; i < texels; ++i)
            ++counts[noise.rgba[i * 4 + channel]];
        for (int value = 0; value < 256; ++value) {
            EXPECT_GT(counts[value], 176) << "channel " << channel << ", value " << value;
            EXPECT_LT(counts[value], 336) << "channel " << channel << ", value " << value;
        }
    }
    // Two channels of a texel are equal about once in 256 texels; so are neighbours.
    for (const auto& [name, offset] :
         {std::pair{"red and green", 1}, std::pair{"red and alpha", 3},
          std::pair{"red and the next red", 4}, std::pair{"red and the red below", 256 * 4}}) {
        int equal = 0;
        for (std::size_t i = 0; i + offset < noise.rgba.size(); i += 4)
            equal += noise.rgba[i] == noise.rgba[i + offset];
        EXPECT_GT(equal, 156) << name;
        EXPECT_LT(equal, 356) << name;
    }
}

Image numbered(std::uint32_t width, std::uint32_t height) {
    Image image{width, height, Bytes(std::size_t{width} * height * 4)};
    for (std::size_t i = 0; i < image.rgba.size(); ++i)
        image.rgba[i] = static_cast<std::uint8_t>(i);
    return image;
}

TEST(FlipRows, TurnsThePictureUpsideDown) {
    for (std::uint32_t height : {0u, 1u, 2u, 3u, 4u}) {
        const Image original = numbered(3, height);
        Image flipped = original;
        flip_rows(flipped);
        ASSERT_EQ(flipped.width, 3u);
        ASSERT_EQ(flipped.height, height);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < 3; ++x)
                EXPECT_EQ(texel(flipped, x, y), texel(original, x, height - 1 - y)) << height;
        flip_rows(flipped);
        EXPECT_EQ(flipped.rgba, original.rgba) << height;
    }
}

TEST(MipChain, HalvesDownToOneTexel) {
    struct Case {
        std::uint32_t width, height;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    };
    const Case cases[] = {
        {1, 1, {}},
        {2, 2, {{1, 1}}},
        {3, 2, {{1, 1}}},
        {8, 8, {{4, 4}, {2, 2}, {1, 1}}},
        {5, 3, {{2, 1}, {1, 1}}},
        {16, 2, {{8, 1}, {4, 1}, {2, 1}, {1, 1}}},
        {1, 6, {{1, 3}, {1, 1}}},
        {0, 4, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
        for (const Image& level : mip_chain(numbered(c.width, c.height))) {
            sizes.emplace_back(level.width, level.height);
            EXPECT_EQ(level.rgba.size(), std::size_t{level.width} * level.height * 4);
        }
        EXPECT_EQ(sizes, c.sizes) << c.width << "x" << c.height;
    }
}

TEST(MipChain, AveragesTheTexelsAboveRoundingToNearest) {
    // 3x2: the level below averages the left 2x2 block; the odd column does not reach it.
    // Per channel: sums 0+0+0+0, 1+0+0+0 (0.25 rounds down), 1+1+0+0 (0.5 rounds up),
    // 255+255+255+254 (254.75 rounds up).
    const Image three_by_two{3, 2, {0, 1, 1, 255, 0, 0, 1, 255, 99, 99, 99, 99,  //
                                    0, 0, 0, 255, 0, 0, 0, 254, 99, 99, 99, 99}};
    auto levels = mip_chain(three_by_two);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].rgba, (Bytes{0, 0, 1, 255}));

    // 4x1: pairs side by side (a 1-texel-high level is averaged across only), then the pair.
    const Image row{4, 1, {10, 0, 255, 1, 20, 1, 255, 2, 30, 0, 0, 3, 41, 0, 0, 4}};
    levels = mip_chain(row);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].rgba, (Bytes{15, 1, 255, 2, 36, 0, 0, 4}));
    EXPECT_EQ(levels[1].rgba, (Bytes{26, 1, 128, 3}));

    // 1x2: the pair one above the other.
    const Image column{1, 2, {0, 100, 7, 255, 3, 101, 8, 0}};
    levels = mip_chain(column);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].rgba, (Bytes{2, 101, 8, 128}));
}

}  // namespace
}  // namespace duskloom::image
