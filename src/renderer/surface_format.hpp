// Choosing the texture format of a renderer's frames from what its frame sink can show.
#pragma once

#include <span>

#include "base/error.hpp"
#include "gpu/webgpu/abi.hpp"

namespace duskloom::renderer {

// Whether the format stores sRGB-encoded colour (the 8-bit "...-srgb" formats).
bool is_srgb(WGPUTextureFormat format);

// The first offered format that is not sRGB, else the first offered: the shader's output values
// are then stored as they are, without sRGB encoding. An empty list is an error.
Result<WGPUTextureFormat> choose_texture_format(std::span<const WGPUTextureFormat> offered);

}  // namespace duskloom::renderer
