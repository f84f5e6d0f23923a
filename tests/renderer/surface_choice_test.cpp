#include <algorithm>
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
    EXPECT_EQ(choose_texture_format(offered, {}).value(), WGPUTextureFormat_BGRA8Unorm);

    const std::vector<F> rgba_first = {WGPUTextureFormat_RGBA8UnormSrgb,
                                       WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_BGRA8Unorm};
    EXPECT_EQ(choose_texture_format(rgba_first, {}).value(), WGPUTextureFormat_RGBA8Unorm);
}

TEST(ChooseTextureFormat, OnlySrgbFormatsGiveTheFirst) {
    const std::vector<F> offered = {WGPUTextureFormat_RGBA8UnormSrgb,
                                    WGPUTextureFormat_BGRA8UnormSrgb};
    EXPECT_EQ(choose_texture_format(offered, {}).value(), WGPUTextureFormat_RGBA8UnormSrgb);
}

TEST(ChooseTextureFormat, SkipsFormatsWhoseFeaturesAreMissing) {
    struct Case {
        std::vector<F> offered;
        std::vector<WGPUFeatureName> enabled;
        F expected;
    };
    const std::vector<Case> cases = {
        // Rule 1 passes over a BC format the device cannot use.
        {{WGPUTextureFormat_BC1RGBAUnorm, WGPUTextureFormat_RGBA16Float},
         {},
         WGPUTextureFormat_RGBA16Float},
        // ... but takes it once the feature is enabled.
        {{WGPUTextureFormat_BC1RGBAUnorm, WGPUTextureFormat_RGBA16Float},
         {WGPUFeatureName_TextureCompressionBC},
         WGPUTextureFormat_BC1RGBAUnorm},
        // Rule 2: no usable non-sRGB format, so the first usable sRGB one.
        {{WGPUTextureFormat_R16Unorm, WGPUTextureFormat_BGRA8UnormSrgb},
         {},
         WGPUTextureFormat_BGRA8UnormSrgb},
        {{WGPUTextureFormat_ETC2RGB8Unorm, WGPUTextureFormat_ASTC4x4Unorm,
          WGPUTextureFormat_RGBA8UnormSrgb},
         {WGPUFeatureName_TextureCompressionBC},
         WGPUTextureFormat_RGBA8UnormSrgb},
        // Rule 3: nothing usable, so the first listed.
        {{WGPUTextureFormat_RG16Snorm, WGPUTextureFormat_Depth32FloatStencil8},
         {WGPUFeatureName_Unorm16TextureFormats},
         WGPUTextureFormat_RG16Snorm},
        // P010 needs both multi-planar features.
        {{WGPUTextureFormat_R10X6BG10X6Biplanar420Unorm, WGPUTextureFormat_RGB10A2Unorm},
         {WGPUFeatureName_DawnMultiPlanarFormats},
         WGPUTextureFormat_RGB10A2Unorm},
        {{WGPUTextureFormat_R10X6BG10X6Biplanar420Unorm, WGPUTextureFormat_RGB10A2Unorm},
         {WGPUFeatureName_DawnMultiPlanarFormats, WGPUFeatureName_MultiPlanarFormatP010},
         WGPUTextureFormat_R10X6BG10X6Biplanar420Unorm},
    };
    for (const auto& c : cases) {
        auto chosen = choose_texture_format(c.offered, c.enabled);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(*chosen, c.expected) << "first offered " << c.offered.front();
    }
}

TEST(ChooseTextureFormat, EmptyListIsAnError) {
    auto chosen = choose_texture_format({}, {});
    ASSERT_FALSE(chosen.has_value());
    EXPECT_EQ(chosen.error().message(), "the surface offers no texture format");
}

TEST(TextureFormatTraits, SrgbSetIsExactlyTheSrgbNamedFormats) {
    std::vector<F> srgb;
    for (std::uint32_t v = 0; v <= 0x5f; ++v)
        if (is_srgb(static_cast<F>(v)))
            srgb.push_back(static_cast<F>(v));
    for (std::uint32_t v = 0x50000; v <= 0x5000d; ++v)
        if (is_srgb(static_cast<F>(v)))
            srgb.push_back(static_cast<F>(v));
    std::vector<F> expected = {
        WGPUTextureFormat_RGBA8UnormSrgb,     WGPUTextureFormat_BGRA8UnormSrgb,
        WGPUTextureFormat_BC1RGBAUnormSrgb,   WGPUTextureFormat_BC2RGBAUnormSrgb,
        WGPUTextureFormat_BC3RGBAUnormSrgb,   WGPUTextureFormat_BC7RGBAUnormSrgb,
        WGPUTextureFormat_ETC2RGB8UnormSrgb,  WGPUTextureFormat_ETC2RGB8A1UnormSrgb,
        WGPUTextureFormat_ETC2RGBA8UnormSrgb, WGPUTextureFormat_ASTC4x4UnormSrgb,
        WGPUTextureFormat_ASTC5x4UnormSrgb,   WGPUTextureFormat_ASTC5x5UnormSrgb,
        WGPUTextureFormat_ASTC6x5UnormSrgb,   WGPUTextureFormat_ASTC6x6UnormSrgb,
        WGPUTextureFormat_ASTC8x5UnormSrgb,   WGPUTextureFormat_ASTC8x6UnormSrgb,
        WGPUTextureFormat_ASTC8x8UnormSrgb,   WGPUTextureFormat_ASTC10x5UnormSrgb,
        WGPUTextureFormat_ASTC10x6UnormSrgb,  WGPUTextureFormat_ASTC10x8UnormSrgb,
        WGPUTextureFormat_ASTC10x10UnormSrgb, WGPUTextureFormat_ASTC12x10UnormSrgb,
        WGPUTextureFormat_ASTC12x12UnormSrgb,
    };
    std::ranges::sort(expected);
    EXPECT_EQ(srgb, expected);
}

TEST(TextureFormatTraits, RequiredFeatures) {
    using V = std::vector<WGPUFeatureName>;
    EXPECT_EQ(required_features(WGPUTextureFormat_BGRA8Unorm), V{});
    EXPECT_EQ(required_features(WGPUTextureFormat_RGBA16Float), V{});
    EXPECT_EQ(required_features(WGPUTextureFormat_Depth24PlusStencil8), V{});
    EXPECT_EQ(required_features(WGPUTextureFormat_BC4RSnorm),
              V{WGPUFeatureName_TextureCompressionBC});
    EXPECT_EQ(required_features(WGPUTextureFormat_BC7RGBAUnormSrgb),
              V{WGPUFeatureName_TextureCompressionBC});
    EXPECT_EQ(required_features(WGPUTextureFormat_EACRG11Snorm),
              V{WGPUFeatureName_TextureCompressionETC2});
    EXPECT_EQ(required_features(WGPUTextureFormat_ASTC12x12UnormSrgb),
              V{WGPUFeatureName_TextureCompressionASTC});
    EXPECT_EQ(required_features(WGPUTextureFormat_Depth32FloatStencil8),
              V{WGPUFeatureName_Depth32FloatStencil8});
    EXPECT_EQ(required_features(WGPUTextureFormat_RGBA16Unorm),
              V{WGPUFeatureName_Unorm16TextureFormats});
    EXPECT_EQ(required_features(WGPUTextureFormat_R16Snorm),
              V{WGPUFeatureName_Snorm16TextureFormats});
    EXPECT_EQ(required_features(WGPUTextureFormat_R8BG8Biplanar420Unorm),
              V{WGPUFeatureName_DawnMultiPlanarFormats});
}

TEST(ChoosePresentMode, FollowsTheFrameRateSetting) {
    using M = std::vector<WGPUPresentMode>;
    struct Case {
        std::uint32_t fps;
        M offered;
        WGPUPresentMode expected;
    };
    const std::vector<Case> cases = {
        {0, {WGPUPresentMode_Fifo, WGPUPresentMode_Immediate}, WGPUPresentMode_Fifo},
        {0, {WGPUPresentMode_Immediate}, WGPUPresentMode_Fifo},
        {30, {WGPUPresentMode_Fifo, WGPUPresentMode_Immediate}, WGPUPresentMode_Immediate},
        {1, {WGPUPresentMode_Immediate}, WGPUPresentMode_Immediate},
        {60, {WGPUPresentMode_Fifo, WGPUPresentMode_Mailbox}, WGPUPresentMode_Fifo},
        {60, {}, WGPUPresentMode_Fifo},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_present_mode(c.fps, c.offered), c.expected) << "fps " << c.fps;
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
