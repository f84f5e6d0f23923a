#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "renderer/surface_format.hpp"
#include "renderer/uniforms.hpp"

namespace duskloom::renderer {
namespace {

using F = WGPUTextureFormat;

TEST(ChooseTextureFormat, PrefersTheFirstNonSrgbFormat) {
    const std::vector<F> offered = {WGPUTextureFormat_BGRA8UnormSrgb, WGPUTextureFormat_BGRA8Unorm};
    EXPECT_EQ(choose_texture_format(offered).value(), WGPUTextureFormat_BGRA8Unorm);

    const std::vector<F> rgba_first = {WGPUTextureFormat_RGBA8UnormSrgb,
                                       WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_BGRA8Unorm};
    EXPECT_EQ(choose_texture_format(rgba_first).value(), WGPUTextureFormat_RGBA8Unorm);
}

TEST(ChooseTextureFormat, OnlySrgbFormatsGiveTheFirst) {
    const std::vector<F> offered = {WGPUTextureFormat_RGBA8UnormSrgb,
                                    WGPUTextureFormat_BGRA8UnormSrgb};
    EXPECT_EQ(choose_texture_format(offered).value(), WGPUTextureFormat_RGBA8UnormSrgb);
}

TEST(ChooseTextureFormat, EmptyListIsAnError) {
    auto chosen = choose_texture_format({});
    ASSERT_FALSE(chosen.has_value());
    EXPECT_EQ(chosen.error().message(), "the surface offers no texture format");
}

TEST(UniformBytes, LittleEndianLayout) {
    const auto bytes = uniform_bytes(1.5f, 1920, 1080);
    static_assert(sizeof(bytes) == 24);
    const std::uint8_t expected[24] = {
        0x00, 0x00, 0xc0, 0x3f,  // 1.5
        0x00, 0x00, 0x00, 0x00,  // padding
        0x00, 0x00, 0xf0, 0x44,  // 1920.0
        0x00, 0x00, 0x87, 0x44,  // 1080.0
        0x00, 0x00, 0x00, 0x00,  // mouse
        0x00, 0x00, 0x00, 0x00,
    };
    EXPECT_EQ(std::memcmp(bytes.data(), expected, sizeof(expected)), 0);
}

TEST(UniformBytes, LargeSizesConvertToTheNearestFloat) {
    const auto bytes = uniform_bytes(-0.0f, 16777217u, 1);
    float fields[6];
    std::memcpy(fields, bytes.data(), sizeof(fields));
    EXPECT_TRUE(std::signbit(fields[0]));
    EXPECT_EQ(fields[2], 16777216.0f);
    EXPECT_EQ(fields[3], 1.0f);
}

}  // namespace
}  // namespace duskloom::renderer
