// The shader files of the WGSL playground WgShadertoy (.wgs): one container of little-endian
// fields holding the shader's name, its WGSL text (written around main_image) and the images
// it reads as texture0, texture1, ..., in 8-bit RGBA, top row first.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "image/image.hpp"

namespace duskloom::scene {

struct WgsFile {
    std::string name;
    std::string shader;
    std::vector<image::Image> images;
};

// The largest .wgs file read: a shader and a few images of the size image files may have.
inline constexpr std::size_t max_wgs_file_bytes = 4 * image::max_file_bytes;

// Reads the container: name and shader NUL-terminated, the image count (a byte) and format
// version (4 bytes) between them, then each image as width, height (4 bytes each) and its
// texels. Every size is checked against the bytes there are and the image limits; the texts
// must be UTF-8.
Result<WgsFile> parse_wgs(std::span<const std::uint8_t> bytes,
                          const image::Limits& limits = image::default_limits);

}  // namespace duskloom::scene
