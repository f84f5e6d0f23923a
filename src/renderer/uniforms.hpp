// The 24-byte uniform block every shader sees at group 0, binding 0.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace duskloom::renderer {

inline constexpr std::size_t uniform_block_size = 24;

using UniformBytes = std::array<std::byte, uniform_block_size>;

// Little-endian f32 fields: time @0, 0 @4, resolution (width, height) @8, mouse (0, 0) @16.
UniformBytes uniform_bytes(float time, std::uint32_t width, std::uint32_t height);

// Seconds as the shader sees them: the whole seconds as a float plus the nanosecond remainder
// as a float divided by 1e9.
float shader_time(std::chrono::nanoseconds elapsed);

}  // namespace duskloom::renderer
