// Shader projects: several passes, each drawn from its own GLSL text with up to ten inputs, read
// from the files people keep them in (a GLSL file with #iChannel directives, or a shader
// exported from Shadertoy as JSON) into plain data. Nothing here touches the GPU: the passes'
// text is handed on as written, only gathered into one text per pass.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace duskloom::project {

enum class Filter { Nearest, Linear };
enum class MipFilter { None, Nearest, Linear };
enum class Wrap { Clamp, Repeat, Mirror };

// How an input is sampled.
struct Sampler {
    Filter mag = Filter::Linear;
    Filter min = Filter::Linear;
    MipFilter mip = MipFilter::None;
    Wrap wrap = Wrap::Repeat;
    // Only for an image file (a texture or the faces of a cube map): its rows are flipped on
    // load, so that uv (0, 0) is the picture's bottom-left corner. False for every other kind of
    // input.
    bool flip = true;

    bool operator==(const Sampler&) const = default;
};

// An image file to decode; whether its content can be decoded is for the decoder to say.
struct Texture {
    std::filesystem::path path;
    // The path in display form, for messages.
    std::string shown;

    bool operator==(const Texture&) const = default;
};

// The picture a pass draws, by its index in Project::passes. A pass that reads itself, or one
// drawn after it, reads the picture of the previous frame.
struct PassOutput {
    std::size_t pass = 0;

    bool operator==(const PassOutput&) const = default;
};

// The keyboard's state: with no keyboard to read, every key is up (a zero 256x3 texture).
struct Keyboard {
    bool operator==(const Keyboard&) const = default;
};

// The built-in noise texture, read in place of a texture whose file is not found.
struct Noise {
    bool operator==(const Noise&) const = default;
};

// Black: an input a wallpaper cannot have (video, webcam).
struct Black {
    bool operator==(const Black&) const = default;
};

// The desktop's sound, read as Shadertoy's 512x2 sound texture (row 0 the spectrum, row 1 the
// waveform): by default what the default output plays (its monitor) for music, musicstream and
// sound files, and the default input for a microphone.
enum class SoundDevice { Output, Input };
struct Sound {
    SoundDevice device = SoundDevice::Output;

    bool operator==(const Sound&) const = default;
};

// A cube map from six image files, in the order of the cube's faces: +X, -X, +Y, -Y, +Z, -Z.
// When the input's sampler flips, each face's rows are flipped on load; the files are already
// in the faces they go to (Shadertoy's flipped cube maps trade the files of +Y and -Y, and that
// is done when the project is read).
struct CubeMap {
    std::array<Texture, 6> faces;

    bool operator==(const CubeMap&) const = default;
};

// The built-in cube, read in place of a cube map whose faces are missing.
struct BuiltinCube {
    bool operator==(const BuiltinCube&) const = default;
};

// A volume file: Shadertoy's .bin, a 20-byte header ("BIN\0", then width, height, depth and
// channels as little-endian 32-bit numbers) and 8-bit voxels.
struct Volume {
    Texture file;

    bool operator==(const Volume&) const = default;
};

// The built-in 32x32x32 noise volume, read in place of a volume file that is not found: one
// grey channel or four, as the volume it stands for has.
struct NoiseVolume {
    bool rgba = true;

    bool operator==(const NoiseVolume&) const = default;
};

// Where a line or a directive comes from: a file, by its index in Project::files, and its line
// counted from 1. Line 0 is text the program wrote, or a place with no line (an input of a JSON
// file).
struct SourceLine {
    std::size_t file = 0;
    std::size_t line = 0;

    bool operator==(const SourceLine&) const = default;
};

struct Input {
    using Source = std::variant<Texture, PassOutput, Keyboard, Noise, Black, Sound, CubeMap,
                                BuiltinCube, Volume, NoiseVolume>;
    Source source;
    Sampler sampler = {};
    SourceLine declared_at = {};

    bool operator==(const Input&) const = default;
};

// A text the passes' lines come from, for quoting them in messages.
struct SourceFile {
    // "shaders/main.glsl", or "shader.json (Buffer A)" for one pass of a JSON file.
    std::string shown;
    std::string text;
    // The file it was read from.
    std::filesystem::path path = {};
};

inline constexpr std::size_t channel_count = 10;

struct Pass {
    // "Buffer A", "Image", or the shown path of the pass's file.
    std::string name;
    // The pass's GLSL as one text, each line ended by a line feed: the directives' lines left
    // empty (or holding what followed the directive, a comment), included files inlined, a
    // JSON file's Common code first. Not yet adapted: that is the shader module's job.
    std::string text;
    // For each line of `text`, where it comes from.
    std::vector<SourceLine> lines;
    std::array<std::optional<Input>, channel_count> channels;
    // The pass asked for the keyboard helpers (keyboard_helpers()) and `iKeyboard`.
    bool keyboard = false;
    // A cube pass (Shadertoy's Cube A): its text defines mainCubemap(out vec4 fragColor, in vec2
    // fragCoord, in vec3 rayOri, in vec3 rayDir), drawn for each of the six faces of a cube that
    // other passes (and the pass itself, at its previous frame) read as a cube map.
    bool cube = false;
};

struct Project {
    std::vector<SourceFile> files;
    // In draw order; the last one is drawn to the screen.
    std::vector<Pass> passes;
    // What was read in place of what the files asked for, one line each.
    std::vector<std::string> warnings;
    // What the user should know of how the files are read, where nothing is amiss (a sound
    // file that is not played), one line each.
    std::vector<std::string> notes;
};

// The most passes a project may have.
inline constexpr std::size_t max_passes = 32;

// True when the GLSL text uses a directive of the Shader Toy editor extension outside comments
// (#iChannelN, #include, #iUniform, #iKeyboard, #iVertex, #StrictCompatibility,
// #iFirstPersonControls): it is then read as a project with load_directives.
bool has_directives(std::string_view text);

// Reads the project whose Image pass is the GLSL file `main_file`, following its directives
// (see directives.cpp for the rules). Errors about a directive read "FILE:LINE: ...".
Result<Project> load_directives(const std::filesystem::path& main_file);

// The folder of the Shadertoy media cache, $XDG_CACHE_HOME/shadertoy/media (or
// ~/.cache/shadertoy/media), or nothing when neither variable gives an absolute folder.
std::optional<std::filesystem::path> shadertoy_media_cache();

// Reads a shader exported from Shadertoy as JSON. Textures are looked up by their file name
// beside the JSON file, in its media/ folder, under its folder by the site's own path, and in
// `media_cache`. Errors read "shader.json: ...".
Result<Project> load_shadertoy_json(const std::filesystem::path& json_file,
                                    const std::optional<std::filesystem::path>& media_cache);
// The same with shadertoy_media_cache().
Result<Project> load_shadertoy_json(const std::filesystem::path& json_file);

// GLSL that defines isKeyDown, isKeyPressed, isKeyToggled and isKeyReleased (int key) -> bool
// and the Key_... constants (JavaScript key codes), reading `iKeyboard`, which the text using
// them declares as a sampler2D. With a texture of three rows isKeyReleased is always false.
std::string_view keyboard_helpers();

// "FILE:LINE" for a line of the project's files, or "FILE" for line 0.
std::string where(const Project& project, SourceLine line);

}  // namespace duskloom::project
