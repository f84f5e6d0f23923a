// Choosing the texture format and present mode of a surface from what it offers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "error.hpp"
#include "renderer/webgpu/abi.hpp"

namespace duskloom::renderer {

// Whether the format stores sRGB-encoded colour (the formats named "...-srgb").
bool is_srgb(WGPUTextureFormat format);

// The device features a texture of this format needs; empty for most formats.
std::vector<WGPUFeatureName> required_features(WGPUTextureFormat format);

// The first offered format that is not sRGB and whose features are enabled; else the first
// whose features are enabled; else the first offered. An empty list is an error.
Result<WGPUTextureFormat> choose_texture_format(std::span<const WGPUTextureFormat> offered,
                                                std::span<const WGPUFeatureName> enabled);

// FIFO when `fps` is 0 (pace by the compositor); otherwise IMMEDIATE if offered, else FIFO.
WGPUPresentMode choose_present_mode(std::uint32_t fps, std::span<const WGPUPresentMode> offered);

}  // namespace duskloom::renderer
