/*
 * Checks the generated cube map by sampling texels where the look is predictable, and the
 * validator of six faces by spoiling one face at a time. Faces are addressed by index throughout,
 * in the order +X, -X, +Y, -Y, +Z, -Z, and the list of file names follows the same order.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/cube.hpp"

namespace duskloom::image {
namespace {

using Texel = std::array<std::uint8_t, 4>;

Texel texel(const Image& image, std::uint32_t x, std::uint32_t y) {
    // Rows are stored top down without padding, four bytes a texel: in a face 64 wide, (32, 4)
    // starts at (4 * 64 + 32) * 4 = 1152. Nothing checks the range here, so the test asserts the
    // face sizes first.
    const std::size_t at = (std::size_t{y} * image.width + x) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

int brightness(const Texel& t) {
    return t[0] + t[1] + t[2];
}

TEST(BuiltinCube, IsASkyAboveAGround) {
    const CubeFaces cube = builtin_cube();
    for (const Image& face : cube) {
        ASSERT_EQ(face.width, 64u);
        ASSERT_EQ(face.height, 64u);
        ASSERT_EQ(face.rgba.size(), 64u * 64 * 4);
        for (std::size_t i = 3; i < face.rgba.size(); i += 4)
            ASSERT_EQ(face.rgba[i], 255);
    }
    const Image& top = cube[2];
    const Image& bottom = cube[3];
    const Texel zenith = texel(top, 32, 32);
    const Texel nadir = texel(bottom, 32, 32);
    // Blue above, dark brown below.
    EXPECT_GT(zenith[2], zenith[0] + 60);
    EXPECT_GT(nadir[0], nadir[2]);
    EXPECT_LT(brightness(nadir), 150);
    // Each side face: sky in its top rows, the horizon in its middle, ground in its bottom rows,
    // the same along a row.
    for (std::size_t side : {0u, 1u, 4u, 5u}) {
        const Image& face = cube[side];
        const Texel high = texel(face, 32, 4);
        const Texel horizon = texel(face, 32, 31);
        const Texel low = texel(face, 32, 60);
        EXPECT_GT(high[2], high[0]) << side;
        EXPECT_GT(brightness(horizon), brightness(high)) << side;
        EXPECT_GT(brightness(horizon), brightness(low) + 200) << side;
        EXPECT_GT(low[0], low[2]) << side;
        // Columns 10 and 53 mirror each other about the middle of the face (10 + 53 = 63), so both
        // look out at the same angle above the horizon.
        EXPECT_EQ(texel(face, 10, 20), texel(face, 53, 20)) << side;
    }
    // The sides meet without a seam: +X's right edge is -Z's left edge.
    for (std::uint32_t row = 0; row < 64; row += 9)
        EXPECT_EQ(texel(cube[0], 63, row), texel(cube[5], 0, row)) << row;
    // The top face's edge is next to the top row of the side it meets: half a texel apart.
    const Texel top_edge = texel(cube[2], 32, 63);
    const Texel side_top = texel(cube[4], 32, 0);
    // The rows lie on either side of the shared edge, so a small step is allowed. Alpha is left
    // out because it was checked above.
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(top_edge[channel], side_top[channel], 2) << channel;
}

TEST(CheckCubeFaces, WantsSixSquaresOfOneSize) {
    const std::array<std::string, 6> names{"px.png", "nx.png", "py.png",
                                           "ny.png", "pz.png", "nz.png"};
    auto square = [](std::uint32_t side) {
        return Image{side, side, std::vector<std::uint8_t>(std::size_t{side} * side * 4)};
    };
    CubeFaces faces{square(8), square(8), square(8), square(8), square(8), square(8)};
    EXPECT_TRUE(check_cube_faces(faces, names).has_value());
    EXPECT_TRUE(check_cube_faces(builtin_cube(), names).has_value());

    struct Case {
        std::size_t face;
        Image image;
        std::string expected;
    };
    // Squareness is tested before equal size: the 8x4 face differs from px.png too, yet is refused
    // for its shape. An empty image has equal sides and is still refused. The first face sets the
    // size for the rest, so shrinking px.png to 4x4 puts the blame on nx.png, the first that
    // differs from it.
    const Case cases[] = {
        {3, square(16),
         "cube map face ny.png is 16x16 where px.png is 8x8: the faces of a cube map must have "
         "one size"},
        {5, Image{8, 4, std::vector<std::uint8_t>(8 * 4 * 4)},
         "cube map face nz.png is 8x4: the faces of a cube map must be square"},
        {0, Image{}, "cube map face px.png is 0x0: the faces of a cube map must be square"},
        {0, square(4),
         "cube map face nx.png is 8x8 where px.png is 4x4: the faces of a cube map must have one "
         "size"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one spoiled face does not carry over into the next.
        CubeFaces changed = faces;
        changed[c.face] = c.image;
        auto checked = check_cube_faces(changed, names);
        ASSERT_FALSE(checked.has_value()) << c.expected;
        EXPECT_EQ(checked.error().message(), c.expected);
    }
}

}  // namespace
}  // namespace duskloom::image
