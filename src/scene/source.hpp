// What a shader file (or a project of files) draws, as read from the files and before any GPU
// work: each pass's prepared shader in drawing order (the last one is shown) and where each of
// its channels reads from, with the images already decoded.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "image/image.hpp"
#include "image/volume.hpp"
#include "scene/sampler.hpp"
#include "shader/shader.hpp"

namespace duskloom::scene {

// A channel that reads a still image, rows in the order shaders read them (the first row at
// v = 0).
struct ImageInput {
    std::shared_ptr<const image::Image> image;
    Sampler sampler;
};

// A channel that reads the output of a pass of the same source.
struct PassInput {
    std::size_t pass = 0;
    Sampler sampler;
};

// A channel that reads a cube map from six images of one square size, in the order +X, -X,
// +Y, -Y, +Z, -Z, each with its first row at t = 0 of the cube's convention.
struct CubeInput {
    std::array<std::shared_ptr<const image::Image>, 6> faces;
    Sampler sampler;
};

// A channel that reads a volume.
struct VolumeInput {
    std::shared_ptr<const image::Volume> volume;
    Sampler sampler;
};

// A channel that reads the desktop's sound as Shadertoy's 512x2 sound texture: what the
// default output plays, or what the default input hears.
enum class SoundDevice { Output, Input };
struct SoundInput {
    SoundDevice device = SoundDevice::Output;
    Sampler sampler;
};

struct Channel {
    std::variant<std::monostate, ImageInput, PassInput, CubeInput, VolumeInput, SoundInput> source;
};

struct SourcePass {
    std::string name;
    std::shared_ptr<const shader::PreparedShader> shader;
    std::array<Channel, shader::max_channels> channels = {};
    // The pass draws the six faces of a cube (its shader's main draws the face it is given),
    // which channels read as a cube map.
    bool cube = false;
};

struct Source {
    std::vector<SourcePass> passes;
    // Lines for the user about what could not be had as asked and what stands in for it.
    std::vector<std::string> warnings;
    // Lines for the user about how the files are read, where nothing is amiss.
    std::vector<std::string> notes;
    // Every file the source was read from: the shader file, the files it includes or names as
    // passes, and its image files.
    std::vector<std::filesystem::path> files;
};

// The most memory the decoded images of one source may take (mip levels come on top, a third
// more): four images of the largest size the decoder reads.
inline constexpr std::uint64_t max_image_bytes = 1024ull * 1024 * 1024;

// How a shader reads the built-in noise: repeating, with mipmapped linear filtering.
Sampler noise_sampler();
// The built-in noise image, made once.
std::shared_ptr<const image::Image> noise_image();

// A single shader file: one pass. A channel it reads without a source (in `pass`, which may
// name some) reads the built-in noise (with a warning); glslsandbox's backbuffer is the pass's
// own previous frame.
Source single_pass(shader::PreparedShader shader, SourcePass pass = {});

// Reads the shader file at `path` and what it names.
Result<Source> load(const std::filesystem::path& path);

}  // namespace duskloom::scene
