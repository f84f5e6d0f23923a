// Cube maps: the six faces of a cube, as the GPU takes them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "image/image.hpp"

namespace duskloom::image {

// The faces of a cube in the GPU's order: +X, -X, +Y, -Y, +Z, -Z. Each face is seen from inside
// the cube: its first row is the one the GPU's cube map coordinates put first (for the four
// side faces, the row towards +Y).
using CubeFaces = std::array<Image, 6>;

// The side of a face of the built-in cube.
inline constexpr std::uint32_t builtin_cube_size = 64;

// The built-in cube, read in place of a cube map whose files are missing: a soft sky, light
// blue above fading to a pale horizon, a darker brown ground below, so that a scene lit by it
// still looks lit from above. The same on every run.
CubeFaces builtin_cube();

// Whether six decoded faces make one cube: every face square, not empty and of the size of the
// first. The error names the first face that is not, by `shown` (the face files in the same
// order).
Result<> check_cube_faces(const CubeFaces& faces, const std::array<std::string, 6>& shown);

}  // namespace duskloom::image
