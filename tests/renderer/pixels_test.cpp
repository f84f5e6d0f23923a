// Pure parts of reading frames back, and the built-in vertex shaders.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/builtin_shaders.hpp"
#include "compiler/glsl_compiler.hpp"
#include "renderer/texture_readback.hpp"

namespace duskloom::renderer {
namespace {

TEST(BuiltinShaders, ExactSizesAndEnds) {
    EXPECT_EQ(compiler::wgsl_vertex_shader.size(), 550u);
    EXPECT_TRUE(compiler::wgsl_vertex_shader.starts_with("\nstruct VertexOutput {\n"));
    EXPECT_TRUE(compiler::wgsl_vertex_shader.ends_with("    return out;\n}\n"));
    EXPECT_EQ(compiler::glsl_vertex_shader.size(), 368u);
    EXPECT_TRUE(compiler::glsl_vertex_shader.starts_with(
        "#version 450\n\nlayout(location = 0) out vec2 v_uv;"));
    EXPECT_TRUE(compiler::glsl_vertex_shader.ends_with("    v_uv = uv[gl_VertexIndex];\n}\n"));
}

TEST(BuiltinShaders, GlslVertexShaderCompiles) {
    auto spirv = compiler::compile_glsl(compiler::glsl_vertex_shader, compiler::Stage::Vertex);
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

TEST(Readback, DirectCopyOnlyIntoAlignedRowsOfTheMappedMemoryInTheSameOrder) {
    alignas(4096) static std::uint8_t mapped[4096 * 4];
    const std::span<std::uint8_t> all(mapped);
    struct Case {
        const char* name;
        std::size_t offset;
        std::size_t length;
        std::size_t stride;
        std::uint32_t width;
        std::uint32_t height;
        bool same_order;
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {"whole memory", 0, 4096 * 4, 256, 64, 64, true, 0},
        {"second frame", 8192, 8192, 512, 100, 16, true, 8192},
        {"last row ends at the end", 4096 * 4 - 256, 256, 256, 64, 1, true, 4096 * 4 - 256},
        {"other channel order", 0, 4096, 256, 64, 16, false, std::nullopt},
        {"unaligned stride", 0, 4096, 260, 64, 15, true, std::nullopt},
        {"stride shorter than a row", 0, 4096, 256, 65, 16, true, std::nullopt},
        {"unaligned offset", 128, 4096, 256, 64, 15, true, std::nullopt},
        {"runs past the memory", 4096 * 3, 4096, 256, 64, 17, true, std::nullopt},
        {"target too short", 0, 1000, 256, 64, 16, true, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto target = all.subspan(c.offset, c.length);
        EXPECT_EQ(direct_copy_offset(all, target, c.stride, c.width, c.height, c.same_order),
                  c.expected)
            << c.name;
    }
    // Memory outside the mapping.
    static std::uint8_t elsewhere[4096];
    EXPECT_EQ(direct_copy_offset(all, elsewhere, 256, 64, 16, true), std::nullopt);
    EXPECT_EQ(direct_copy_offset({}, all, 256, 64, 16, true), std::nullopt);
}

}  // namespace
}  // namespace duskloom::renderer
