// Which shared-memory pixel formats carry which GPU texture formats. On a little-endian machine
// XRGB8888/ARGB8888 hold the bytes B, G, R, A in memory, like bgra8unorm; XBGR8888/ABGR8888 hold
// R, G, B, A, like rgba8unorm.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "renderer/presentation_surface.hpp"

namespace duskloom::wayland {

// The formats a surface offers for the wl_shm formats the compositor announced: the 8-bit
// formats only, bgra first (XRGB8888 and ARGB8888 are always there), each plain and sRGB.
std::vector<WGPUTextureFormat> texture_formats(std::span<const std::uint32_t> shm_formats);

// Opaque always; premultiplied too, as wl_shm buffers with alpha are premultiplied.
std::vector<WGPUCompositeAlphaMode> alpha_modes(std::span<const std::uint32_t> shm_formats);

renderer::SurfaceCapabilities shm_capabilities(std::span<const std::uint32_t> shm_formats);

// The wl_shm format for frames of `format` with `alpha`: the one with the same bytes in memory
// when the compositor takes it, else XRGB8888/ARGB8888 (the bytes are then reordered). Opaque
// and automatic alpha use a format without alpha. Absent for formats that are not 8-bit RGBA.
std::optional<std::uint32_t> shm_format_for(WGPUTextureFormat format, WGPUCompositeAlphaMode alpha,
                                            std::span<const std::uint32_t> shm_formats);

// Whether the pixels of this wl_shm format are B, G, R, A in memory (else R, G, B, A).
bool shm_format_is_bgra(std::uint32_t shm_format);

}  // namespace duskloom::wayland
