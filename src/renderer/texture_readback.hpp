// Reading a rendered texture back into memory: texture -> buffer -> mapped -> caller's pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "error.hpp"
#include "renderer/frame_wait.hpp"
#include "renderer/webgpu/abi.hpp"
#include "renderer/webgpu/handles.hpp"

namespace duskloom::renderer {

struct GpuContext;

// Byte order of one 4-byte pixel in memory.
enum class ChannelOrder { Rgba, Bgra };

// The memory order of a readable 8-bit four-channel format; nothing for any other format.
std::optional<ChannelOrder> channel_order(WGPUTextureFormat format);

// Row length of a texture-to-buffer copy: width * 4 rounded up to the 256-byte copy alignment.
std::uint32_t padded_bytes_per_row(std::uint32_t width);

// Copies `height` rows of `width` pixels between row-strided images, swapping the first and
// third byte of every pixel when the orders differ.
void copy_pixels(std::span<const std::uint8_t> source, std::size_t source_stride,
                 ChannelOrder source_order, std::span<std::uint8_t> target,
                 std::size_t target_stride, ChannelOrder target_order, std::uint32_t width,
                 std::uint32_t height);

// Keeps one readback buffer and reuses it while the size stays the same.
class TextureReadback {
  public:
    // Waits for each frame as `wait` says.
    explicit TextureReadback(FrameWait wait = {});

    // Copies the whole texture (which needs COPY_SRC usage and one of the formats
    // channel_order() knows) into `target`, waiting for the GPU to finish drawing it: a frame
    // that does not finish in time, or a check that answers meanwhile, ends the process (see
    // FrameWait). `target` holds `height` rows `target_stride` bytes apart, pixels in
    // `target_order`.
    Result<void> read(const GpuContext& gpu, const gpu::Texture& texture, WGPUTextureFormat format,
                      std::uint32_t width, std::uint32_t height, std::span<std::uint8_t> target,
                      std::size_t target_stride, ChannelOrder target_order);

  private:
    gpu::WaitPolicy wait_;
    // Whether the frame is waited for before its copy is submitted; known at the first read.
    std::optional<bool> waits_before_copy_;
    gpu::Buffer buffer_;
    std::uint64_t buffer_size_ = 0;
};

}  // namespace duskloom::renderer
