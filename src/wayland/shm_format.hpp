// Which shared-memory pixel formats carry which GPU texture formats. On a little-endian machine
// XRGB8888 holds the bytes B, G, R, X in memory, like bgra8unorm; XBGR8888 holds R, G, B, X,
// like rgba8unorm. Frames are opaque: the formats without alpha are used.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gpu/webgpu/abi.hpp"

namespace duskloom::wayland {

// The texture formats frames can have for the wl_shm formats the compositor announced: the
// 8-bit formats only, bgra first (XRGB8888 is always there), each plain and sRGB.
std::vector<WGPUTextureFormat> texture_formats(std::span<const std::uint32_t> shm_formats);

// The wl_shm format for frames of `format`: the one with the same bytes in memory when the
// compositor takes it, else XRGB8888 (the bytes are then reordered). Absent for formats that
// are not 8-bit RGBA.
std::optional<std::uint32_t> shm_format_for(WGPUTextureFormat format,
                                            std::span<const std::uint32_t> shm_formats);

// Whether the pixels of this wl_shm format are B, G, R, A in memory (else R, G, B, A).
bool shm_format_is_bgra(std::uint32_t shm_format);

}  // namespace duskloom::wayland
