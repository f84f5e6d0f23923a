// Pure parts of reading frames back, and the built-in vertex shaders.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "renderer/builtin_shaders.hpp"
#include "renderer/glsl_compiler.hpp"
#include "renderer/texture_readback.hpp"

namespace duskloom::renderer {
namespace {

TEST(BuiltinShaders, ExactSizesAndEnds) {
    EXPECT_EQ(wgsl_vertex_shader.size(), 550u);
    EXPECT_TRUE(wgsl_vertex_shader.starts_with("\nstruct VertexOutput {\n"));
    EXPECT_TRUE(wgsl_vertex_shader.ends_with("    return out;\n}\n"));
    EXPECT_EQ(glsl_vertex_shader.size(), 368u);
    EXPECT_TRUE(
        glsl_vertex_shader.starts_with("#version 450\n\nlayout(location = 0) out vec2 v_uv;"));
    EXPECT_TRUE(glsl_vertex_shader.ends_with("    v_uv = uv[gl_VertexIndex];\n}\n"));
}

TEST(BuiltinShaders, GlslVertexShaderCompiles) {
    auto spirv = compile_glsl(glsl_vertex_shader, Stage::Vertex);
    EXPECT_TRUE(spirv.has_value()) << spirv.error().message();
}

TEST(Readback, RowsArePaddedTo256Bytes) {
    EXPECT_EQ(padded_bytes_per_row(1), 256u);
    EXPECT_EQ(padded_bytes_per_row(64), 256u);
    EXPECT_EQ(padded_bytes_per_row(65), 512u);
    EXPECT_EQ(padded_bytes_per_row(1920), 7680u);
    EXPECT_EQ(padded_bytes_per_row(1366), 5632u);
}

TEST(Readback, ChannelOrderOfReadableFormats) {
    EXPECT_EQ(channel_order(WGPUTextureFormat_RGBA8Unorm), ChannelOrder::Rgba);
    EXPECT_EQ(channel_order(WGPUTextureFormat_RGBA8UnormSrgb), ChannelOrder::Rgba);
    EXPECT_EQ(channel_order(WGPUTextureFormat_BGRA8Unorm), ChannelOrder::Bgra);
    EXPECT_EQ(channel_order(WGPUTextureFormat_BGRA8UnormSrgb), ChannelOrder::Bgra);
    EXPECT_EQ(channel_order(WGPUTextureFormat_RGBA16Float), std::nullopt);
    EXPECT_EQ(channel_order(WGPUTextureFormat_RGB10A2Unorm), std::nullopt);
}

TEST(Readback, CopyPixelsDropsPaddingAndSwapsRedAndBlue) {
    // Two rows of two pixels, 12-byte source rows (4 bytes of padding), BGRA.
    const std::vector<std::uint8_t> source = {
        1, 2,  3,  4,  5,  6,  7,  8,  0xee, 0xee, 0xee, 0xee,
        9, 10, 11, 12, 13, 14, 15, 16, 0xee, 0xee, 0xee, 0xee,
    };
    std::vector<std::uint8_t> tight(16, 0);
    copy_pixels(source, 12, ChannelOrder::Bgra, tight, 8, ChannelOrder::Rgba, 2, 2);
    EXPECT_EQ(tight,
              (std::vector<std::uint8_t>{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}));

    // Same order: plain copy into a wider target, whose padding stays untouched.
    std::vector<std::uint8_t> wide(2 * 10, 0xaa);
    copy_pixels(source, 12, ChannelOrder::Bgra, wide, 10, ChannelOrder::Bgra, 2, 2);
    EXPECT_EQ(wide, (std::vector<std::uint8_t>{1, 2,  3,  4,  5,  6,  7,  8,  0xaa, 0xaa,
                                               9, 10, 11, 12, 13, 14, 15, 16, 0xaa, 0xaa}));
}

}  // namespace
}  // namespace duskloom::renderer
