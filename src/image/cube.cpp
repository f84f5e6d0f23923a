// The built-in cube and the checks of cube faces.
#include "image/cube.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace duskloom::image {
namespace {

struct Colour {
    float r, g, b;
};

Colour mix(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The sky's colour in a direction of height `up` (-1 straight down to 1 straight up).
Colour sky(float up) {
    constexpr Colour zenith{70, 120, 200};
    constexpr Colour horizon{205, 215, 225};
    constexpr Colour ground{95, 82, 68};
    constexpr Colour nadir{40, 34, 30};
    if (up >= 0)
        return mix(horizon, zenith, std::pow(up, 0.6f));
    // A thin band where the horizon's haze meets the ground.
    const float below = -up;
    if (below < 0.05f)
        return mix(horizon, ground, below / 0.05f);
    return mix(ground, nadir, std::pow((below - 0.05f) / 0.95f, 0.8f));
}

// The direction through the face's point (s, t), each from -1 to 1, with t growing down the
// face's rows: the GPU's cube map convention.
struct Direction {
    float x, y, z;
};
Direction direction(std::size_t face, float s, float t) {
    switch (face) {
        case 0:
            return {1, -t, -s};
        case 1:
            return {-1, -t, s};
        case 2:
            return {s, 1, t};
        case 3:
            return {s, -1, -t};
        case 4:
            return {s, -t, 1};
        default:
            return {-s, -t, -1};
    }
}

std::uint8_t byte(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0l, 255l));
}

}  // namespace

CubeFaces builtin_cube() {
    constexpr std::uint32_t size = builtin_cube_size;
    CubeFaces faces;
    for (std::size_t face = 0; face < faces.size(); ++face) {
        Image& image = faces[face];
        image = {size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4)};
        std::uint8_t* out = image.rgba.data();
        for (std::uint32_t row = 0; row < size; ++row) {
            for (std::uint32_t column = 0; column < size; ++column) {
                const float s = (2.0f * static_cast<float>(column) + 1.0f) / size - 1.0f;
                const float t = (2.0f * static_cast<float>(row) + 1.0f) / size - 1.0f;
                const Direction d = direction(face, s, t);
                const float up = d.y / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                const Colour colour = sky(up);
                *out++ = byte(colour.r);
                *out++ = byte(colour.g);
                *out++ = byte(colour.b);
                *out++ = 255;
            }
        }
    }
    return faces;
}

Result<> check_cube_faces(const CubeFaces& faces, const std::array<std::string, 6>& shown) {
    const std::uint32_t side = faces[0].width;
    for (std::size_t face = 0; face < faces.size(); ++face) {
        const Image& image = faces[face];
        if (image.width == 0 || image.height == 0 || image.width != image.height)
            return fail("cube map face {} is {}x{}: the faces of a cube map must be square",
                        shown[face], image.width, image.height);
        if (image.width != side)
            return fail(
                "cube map face {} is {}x{} where {} is {}x{}: the faces of a cube map "
                "must have one size",
                shown[face], image.width, image.height, shown[0], side, side);
    }
    return {};
}

}  // namespace duskloom::image
