// What a shader draws with, shared by every output: the programs of its passes in drawing
// order (buffer passes first, the last pass draws the picture shown), the pictures they read
// and where each channel of each pass reads from. A single shader is a scene of one pass.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <variant>
#include <vector>

#include "renderer/channel_texture.hpp"
#include "renderer/pipeline.hpp"
#include "shader/shader.hpp"

namespace duskloom::renderer {

// Another pass's picture, at each output's own size. A pass drawn earlier in the frame gives
// this frame's picture; the reading pass itself and passes drawn later give the previous
// frame's.
struct PassPicture {
    std::size_t pass = 0;
};

struct PassChannel {
    // Nothing bound (the shader does not read the channel), a picture made once, or a pass's.
    std::variant<std::monostate, const ChannelTexture*, PassPicture> source;
    // How a pass's picture is read.
    SamplerSettings sampler = {};
};

struct ScenePass {
    PipelineSet pipelines;
    std::array<PassChannel, shader::max_channels> channels = {};
};

class Scene {
  public:
    // `textures` are the pictures the passes' channels point at.
    Scene(std::vector<ScenePass> passes, std::vector<std::unique_ptr<ChannelTexture>> textures);
    // One pass that reads no channel.
    static std::shared_ptr<Scene> single(compiler::ShaderProgram program);

    std::vector<ScenePass>& passes() { return passes_; }
    const std::vector<ScenePass>& passes() const { return passes_; }
    const ScenePass& shown() const { return passes_.back(); }
    ScenePass& shown() { return passes_.back(); }

    // Whether a pass's picture is read by some channel: such a pass draws into pictures of its
    // own at each output, kept from frame to frame.
    bool is_read(std::size_t pass) const;
    // Whether a channel reads a pass's picture with a mipmap filter: its levels are then filled
    // after each frame.
    bool is_read_with_mipmaps(std::size_t pass) const;
    // Whether the picture can change from one frame to the next at the same size: a pass reads
    // the time or another per-frame input, or a picture from the frame before.
    bool animated() const;
    // Whether any program came from the cache folder.
    bool from_cache() const;

  private:
    std::vector<ScenePass> passes_;
    std::vector<std::unique_ptr<ChannelTexture>> textures_;
};

// The pass pictures' format: 32-bit floats where the device filters them, else 16-bit.
WGPUTextureFormat pass_picture_format(const gpu::GpuContext& gpu);

}  // namespace duskloom::renderer
