// Shaders exported from Shadertoy as JSON: {"Shader": {"info": ..., "renderpass": [...]}}, the
// shader object alone, or either in a list ({"Shader": [{...}]} is how the site's API gives
// one). A list of several shaders draws the first, with a warning.
//
// Each render pass has a type (image, buffer, common, sound, cubemap), a name, its code and its
// inputs. Common code comes first in every drawn pass. Buffers are drawn A, B, C, D (known by
// their output's id, new style 257-260 or old style 4dXGR8, XsXGR8, 4sXGR8, XdfGR8, or by
// their name), then the cube pass (Cube A), then the Image pass. Sound passes are left out with
// a warning.
// Inputs are spelled {ctype, src} by exports and {type, filepath} by the site's own code.
// Music and the microphone read the desktop's sound; a texture, cube map or volume whose files
// are not found reads the built-in noise, cube or noise volume, with a warning; what a
// wallpaper cannot have (video, webcam) reads black, with a warning.
//
// Exports of the site's first years (2014-15) write numbers as strings ("channel": "0"), name
// the site's own media /presets/tex00.jpg, /presets/cube00_0.jpg, /presets/mzk00.mp3 and give
// inputs no sampler: the site then read its pictures as they are, unflipped.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "files/read.hpp"
#include "project/locate.hpp"
#include "project/pass_text.hpp"
#include "project/project.hpp"
#include "project/warnings.hpp"
#include "shader/text.hpp"

namespace duskloom::project {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;

// The largest JSON file read. Exports of the biggest shaders are a few hundred KiB.
constexpr std::size_t max_json_size = 16 * 1024 * 1024;
// The deepest nesting of arrays and objects read: an export has a handful of levels.
constexpr std::size_t max_json_depth = 64;

// A name as the site writes it, in any case and with any spaces around it.
std::string lower(std::string_view text) {
    return ascii_lower(shader::text::trim(text));
}

const Json* member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A member that is a string, or a number written as one.
std::optional<std::string> text_member(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return value->get_ref<const std::string&>();
    if (value->is_number_integer())
        return fmt::format("{}", value->get<std::int64_t>());
    if (value->is_boolean())
        return value->get<bool>() ? "true" : "false";
    return std::nullopt;
}

// The first member of `keys` that is there.
std::optional<std::string> text_member(const Json& object,
                                       std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (auto value = text_member(object, key))
            return value;
    return std::nullopt;
}

enum class Kind { Image, Buffer, Common, Sound, CubeMap, Unknown };

Kind kind_of(std::string_view type) {
    const std::string name = lower(type);
    if (name == "image")
        return Kind::Image;
    if (name == "buffer")
        return Kind::Buffer;
    if (name == "common")
        return Kind::Common;
    if (name == "sound")
        return Kind::Sound;
    if (name == "cubemap")
        return Kind::CubeMap;
    return Kind::Unknown;
}

// A pass without a type, by its name: "Image", "Buffer A", "Common", "Sound", "Cube A".
Kind kind_by_name(std::string_view name) {
    const std::string lowered = lower(name);
    if (lowered == "image")
        return Kind::Image;
    if (lowered.starts_with("buf"))
        return Kind::Buffer;
    if (lowered == "common")
        return Kind::Common;
    if (lowered == "sound")
        return Kind::Sound;
    if (lowered.starts_with("cube"))
        return Kind::CubeMap;
    return Kind::Unknown;
}

// Buffers A to D as 0 to 3, by the ids the site gives their outputs.
constexpr std::array<std::string_view, 4> new_buffer_ids{"257", "258", "259", "260"};
constexpr std::array<std::string_view, 4> old_buffer_ids{"4dXGR8", "XsXGR8", "4sXGR8", "XdfGR8"};

std::optional<std::size_t> letter_by_id(std::string_view id) {
    for (std::size_t i = 0; i < 4; ++i)
        if (id == new_buffer_ids[i] || id == old_buffer_ids[i])
            return i;
    return std::nullopt;
}

// The output id the site gives its cube pass, old style; inputs reading the pass name it, or the
// id of the pass's output, or its picture (".../cubemap00.png").
constexpr std::string_view old_cube_id = "4dX3Rr";

// The site's two volumes: "Grey Noise3D" (input id 4sfGRr) has one channel, "RGBA Noise3D"
// (XdX3Rr) four; both are 32x32x32.
constexpr std::string_view grey_volume_stem =
    "27012b4eadd0c3ce12498b867058e4f717ce79e10a99568cca461682d84a4b04";
constexpr std::string_view grey_volume_id = "4sfGRr";

std::optional<std::size_t> letter_by_name(std::string_view name) {
    const std::string lowered = lower(name);
    if (lowered.size() == 8 && lowered.starts_with("buffer ") && lowered[7] >= 'a' &&
        lowered[7] <= 'd')
        return static_cast<std::size_t>(lowered[7] - 'a');
    return std::nullopt;
}

std::string base_name(std::string_view src) {
    std::size_t slash = src.rfind('/');
    return std::string(slash == std::string_view::npos ? src : src.substr(slash + 1));
}

// The picture an input names stands for a buffer: ".../buffer00.png" is Buffer A.
std::optional<std::size_t> letter_by_src(std::string_view src) {
    const std::string name = base_name(src);
    if (name.size() == 12 && name.starts_with("buffer0") && name.ends_with(".png") &&
        name[7] >= '0' && name[7] <= '3')
        return static_cast<std::size_t>(name[7] - '0');
    return std::nullopt;
}

// The six faces of a cube map whose first face is `file`, in the site's order, which is the
// GPU's (+X, -X, +Y, -Y, +Z, -Z): "NAME.png", then "NAME_1.png" to "NAME_5.png"; a first face
// named "NAME_0.jpg" (the first years' /presets/cube00_0.jpg) has "NAME_1.jpg" to "NAME_5.jpg"
// beside it.
std::array<std::string, 6> cube_face_files(const std::string& file) {
    const std::size_t dot = file.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : file.substr(dot);
    std::string stem = file.substr(0, dot);
    std::array<std::string, 6> faces;
    faces[0] = file;
    if (stem.size() > 2 && stem.ends_with("_0"))
        stem.resize(stem.size() - 2);
    for (std::size_t face = 1; face < faces.size(); ++face)
        faces[face] = fmt::format("{}_{}{}", stem, face, extension);
    return faces;
}

struct JsonPass {
    Kind kind;
    std::string name;
    std::string code = {};
    const Json* inputs = nullptr;
    std::optional<std::string> output_id = {};
    std::optional<std::size_t> letter = {};
};

// What an input of a kind the wallpaper cannot have is called in its warning.
std::optional<std::string_view> unprovided(std::string_view kind) {
    if (kind == "video")
        return "a video";
    if (kind == "webcam")
        return "the webcam";
    return std::nullopt;
}

bool is_sound(std::string_view kind) {
    return kind == "music" || kind == "musicstream" || kind == "mic";
}

// The sampler the site gives an input of this kind, named `src`, when its export says nothing.
Sampler default_sampler(std::string_view kind, std::string_view src) {
    if (kind == "buffer")
        return {.wrap = Wrap::Clamp, .flip = false};
    if (kind == "keyboard")
        return {.mag = Filter::Nearest,
                .min = Filter::Nearest,
                .mip = MipFilter::None,
                .wrap = Wrap::Clamp,
                .flip = false};
    // The sound texture: linear, clamped, read as the site reads it.
    if (is_sound(kind))
        return {.wrap = Wrap::Clamp, .flip = false};
    if (kind == "volume")
        return {.wrap = Wrap::Repeat, .flip = false};
    // The first years' media, read unflipped; two of its textures were nearest-sampled.
    if (src.starts_with("/presets/")) {
        const std::string name = base_name(src);
        if (name == "tex14.png")
            return {
                .mag = Filter::Nearest, .min = Filter::Nearest, .wrap = Wrap::Clamp, .flip = false};
        if (name == "tex15.png")
            return {.mag = Filter::Nearest, .min = Filter::Nearest, .flip = false};
        return {.mip = MipFilter::Linear,
                .wrap = kind == "cubemap" ? Wrap::Clamp : Wrap::Repeat,
                .flip = false};
    }
    if (kind == "cubemap")
        return {.mip = MipFilter::Linear, .wrap = Wrap::Clamp, .flip = true};
    return {.mip = MipFilter::Linear, .wrap = Wrap::Repeat, .flip = true};
}

// The id of a pass's output: the first of its outputs, a list or (in some old exports) one
// object; old exports of a one-pass shader give only {"channel": "0", "dst": "-1"}.
std::optional<std::string> output_id(const Json& pass) {
    const Json* outputs = member(pass, "outputs");
    if (!outputs)
        return std::nullopt;
    if (outputs->is_object())
        return text_member(*outputs, "id");
    if (outputs->is_array() && !outputs->empty())
        return text_member((*outputs)[0], "id");
    return std::nullopt;
}

class Reader {
  public:
    Reader(const fs::path& json_file, const std::optional<fs::path>& media_cache)
        : shown_(shown_path(json_file)),
          json_file_(json_file),
          folder_(json_file.parent_path()),
          cache_(media_cache) {}

    Result<Project> read(const Json& root) {
        auto shader = unwrap(root);
        if (!shader)
            return std::unexpected(std::move(shader.error()));
        const Json* passes = member(**shader, "renderpass");
        if (!passes || !passes->is_array())
            return fail("{}: not a Shadertoy shader (it has no \"renderpass\" list)", shown_);

        std::vector<JsonPass> commons, buffers, cubes, images;
        for (const Json& pass : *passes) {
            auto read = read_pass(pass);
            if (!read)
                return std::unexpected(std::move(read.error()));
            if (!*read)
                continue;
            switch ((*read)->kind) {
                case Kind::Common:
                    commons.push_back(std::move(**read));
                    break;
                case Kind::Buffer:
                    buffers.push_back(std::move(**read));
                    break;
                case Kind::CubeMap:
                    cubes.push_back(std::move(**read));
                    break;
                default:
                    images.push_back(std::move(**read));
                    break;
            }
        }
        if (images.empty())
            return fail("{}: the shader has no Image pass", shown_);
        if (images.size() > 1)
            return fail("{}: the shader has {} Image passes", shown_, images.size());
        std::stable_sort(buffers.begin(), buffers.end(), [](const auto& a, const auto& b) {
            return a.letter.value_or(4) < b.letter.value_or(4);
        });
        drawn_ = std::move(buffers);
        // The site has one cube pass.
        for (std::size_t extra = 1; extra < cubes.size(); ++extra)
            warn("cube passes past the first",
                 fmt::format("the cube pass \"{}\" is left out: a shader has one cube pass, "
                             "\"{}\"",
                             cubes[extra].name, cubes[0].name));
        if (!cubes.empty())
            drawn_.push_back(std::move(cubes[0]));
        drawn_.push_back(std::move(images[0]));
        if (drawn_.size() > max_passes)
            return fail("{}: a project may have at most {} passes", shown_, max_passes);

        PassText common;
        for (const JsonPass& pass : commons) {
            const std::size_t file = add_file(pass);
            const auto lines = shader::text::split_lines(project_.files[file].text);
            for (std::size_t i = 0; i < lines.size(); ++i)
                common.add(lines[i], {file, i + 1});
        }
        for (const JsonPass& pass : drawn_) {
            auto drawn = draw(pass, common);
            if (!drawn)
                return std::unexpected(std::move(drawn.error()));
        }
        project_.warnings = warnings_.lines();
        return std::move(project_);
    }

  private:
    // The shader object inside what the file holds: the object, {"Shader": object}, or the first
    // of a list of either, in a list or not.
    Result<const Json*> unwrap(const Json& root) {
        const Json* shader = &root;
        std::size_t listed = 1;
        for (bool outer : {true, false}) {
            if (shader->is_array()) {
                if (shader->empty())
                    return fail("{}: the file holds a list of 0 shaders; duskloom draws one",
                                shown_);
                listed = std::max(listed, shader->size());
                shader = &(*shader)[0];
            }
            const Json* inner = outer ? member(*shader, "Shader") : nullptr;
            if (!inner)
                break;
            shader = inner;
        }
        if (listed > 1) {
            const Json* info = member(*shader, "info");
            const auto name = info ? text_member(*info, "name") : std::nullopt;
            warn("lists of shaders",
                 fmt::format("the file holds {} shaders: the first{} is drawn", listed,
                             name ? fmt::format(", \"{}\",", shown_written(*name)) : ""));
        }
        if (!shader->is_object())
            return fail("{}: not a Shadertoy shader (it has no \"renderpass\" list)", shown_);
        return shader;
    }

    // The pass, or nothing for one that is left out.
    Result<std::optional<JsonPass>> read_pass(const Json& object) {
        if (!object.is_object())
            return fail("{}: a render pass that is not an object", shown_);
        JsonPass pass{.kind = Kind::Unknown, .name = text_member(object, "name").value_or("")};
        const auto type = text_member(object, "type");
        pass.kind = type ? kind_of(*type) : kind_by_name(pass.name);
        pass.output_id = output_id(object);

        const std::string shown_name = pass.name.empty() ? type.value_or("?") : pass.name;
        switch (pass.kind) {
            case Kind::Sound:
                warn("sound passes",
                     fmt::format("the pass \"{}\" makes sound, which duskloom does not play: it "
                                 "is left out",
                                 shown_name));
                return std::nullopt;
            case Kind::CubeMap:
                if (pass.name.empty())
                    pass.name = "Cube A";
                break;
            case Kind::Unknown:
                warn("passes of unknown types",
                     fmt::format("the pass \"{}\" of unknown type \"{}\" is left out", shown_name,
                                 type.value_or("")));
                return std::nullopt;
            case Kind::Image:
                if (pass.name.empty())
                    pass.name = "Image";
                break;
            case Kind::Buffer:
                pass.letter = pass.output_id ? letter_by_id(*pass.output_id) : std::nullopt;
                if (!pass.letter)
                    pass.letter = letter_by_name(pass.name);
                if (pass.name.empty())
                    pass.name =
                        pass.letter ? fmt::format("Buffer {}", char('A' + *pass.letter)) : "Buffer";
                break;
            case Kind::Common:
                if (pass.name.empty())
                    pass.name = "Common";
                break;
        }
        const Json* code = member(object, "code");
        if (!code || !code->is_string())
            return fail("{}: the pass \"{}\" has no code", shown_, pass.name);
        pass.code = code->get_ref<const std::string&>();
        if (pass.code.size() > max_pass_text)
            return fail("{}: the code of the pass \"{}\" is larger than {} bytes", shown_,
                        pass.name, max_pass_text);
        pass.inputs = member(object, "inputs");
        return pass;
    }

    std::size_t add_file(const JsonPass& pass) {
        project_.files.push_back(
            {fmt::format("{} ({})", shown_, pass.name), pass.code, json_file_});
        return project_.files.size() - 1;
    }

    void warn(const std::string& kind, std::string message) {
        warnings_.add(shown_, kind, fmt::format("{}: {}", shown_, message));
    }
    // A warning that begins with its own label.
    void warn_labelled(const std::string& kind, std::string message) {
        warnings_.add(shown_, kind, std::move(message));
    }

    Result<> draw(const JsonPass& json_pass, const PassText& common) {
        const std::size_t file = add_file(json_pass);
        const std::string label = project_.files[file].shown;
        PassText text = common;
        const auto lines = shader::text::split_lines(project_.files[file].text);
        for (std::size_t i = 0; i < lines.size(); ++i)
            text.add(lines[i], {file, i + 1});
        if (text.too_large())
            return fail("{}: the pass's text is larger than {} bytes with the Common code", label,
                        max_pass_text);
        Pass pass{.name = json_pass.name,
                  .text = std::move(text.text),
                  .lines = std::move(text.lines),
                  .channels = {},
                  .keyboard = false,
                  .cube = json_pass.kind == Kind::CubeMap};
        if (json_pass.inputs && json_pass.inputs->is_array())
            for (const Json& input : *json_pass.inputs)
                read_input(input, pass, label, SourceLine{file, 0});
        project_.passes.push_back(std::move(pass));
        return {};
    }

    void read_input(const Json& object, Pass& pass, const std::string& label, SourceLine at) {
        const auto channel_text = text_member(object, "channel");
        std::size_t channel = channel_count;
        if (channel_text && channel_text->size() == 1 && (*channel_text)[0] >= '0' &&
            (*channel_text)[0] <= '9')
            channel = static_cast<std::size_t>((*channel_text)[0] - '0');
        if (channel == channel_count) {
            warn_labelled(
                "inputs on channels out of range",
                fmt::format("{}: an input on channel {} is left out: channels go from 0 to 9",
                            label, channel_text.value_or("(none)")));
            return;
        }
        const std::string kind = lower(text_member(object, {"ctype", "type"}).value_or(""));
        const std::string src = text_member(object, {"src", "filepath"}).value_or("");
        const std::string name = fmt::format("{}: iChannel{}", label, channel);
        Input input{
            .source = Black{}, .sampler = sampler_of(object, kind, src, name), .declared_at = at};

        if (kind == "texture") {
            input.source = find_texture(src, name);
        } else if (kind == "cubemap") {
            input.source = find_cube(object, src, name, input.sampler.flip);
        } else if (kind == "volume") {
            input.source = find_volume(object, src, name);
        } else if (is_sound(kind)) {
            input.source = Sound{kind == "mic" ? SoundDevice::Input : SoundDevice::Output};
        } else if (kind == "buffer") {
            if (auto index = find_buffer(object, src))
                input.source = PassOutput{*index};
            else
                warn_labelled(
                    "inputs of buffers that are not there",
                    fmt::format("{} reads a buffer that the shader does not have: it reads black",
                                name));
        } else if (kind == "keyboard") {
            input.source = Keyboard{};
        } else if (auto what = unprovided(kind)) {
            warn_labelled(
                "inputs that are not provided",
                fmt::format("{} reads {}, which duskloom does not provide: it reads black", name,
                            *what));
        } else {
            warn_labelled("inputs of unknown kinds",
                          fmt::format("{} is of unknown kind \"{}\": it reads black", name, kind));
        }
        // Only pictures loaded from files are flipped.
        if (!std::holds_alternative<Texture>(input.source) &&
            !std::holds_alternative<CubeMap>(input.source))
            input.sampler.flip = false;
        if (pass.channels[channel])
            warn_labelled("inputs given twice",
                          fmt::format("{} is given twice: the later input counts", name));
        pass.channels[channel] = std::move(input);
    }

    Sampler sampler_of(const Json& object, std::string_view kind, std::string_view src,
                       const std::string& name) {
        Sampler sampler = default_sampler(kind, src);
        const Json* settings = member(object, "sampler");
        if (!settings)
            return sampler;
        if (auto filter = text_member(*settings, "filter")) {
            const std::string value = lower(*filter);
            if (value == "nearest" || value == "linear" || value == "mipmap") {
                sampler.mag = sampler.min = value == "nearest" ? Filter::Nearest : Filter::Linear;
                sampler.mip = value == "mipmap" ? MipFilter::Linear : MipFilter::None;
            } else {
                warn_labelled(
                    "unknown filters",
                    fmt::format("{}: unknown filter \"{}\": the default is used", name, *filter));
            }
        }
        if (auto wrap = text_member(*settings, "wrap")) {
            // The site repeats on anything but "clamp".
            const std::string value = lower(*wrap);
            sampler.wrap = value == "clamp"    ? Wrap::Clamp
                           : value == "mirror" ? Wrap::Mirror
                                               : Wrap::Repeat;
        }
        if (auto flip = text_member(*settings, "vflip"))
            sampler.flip = lower(*flip) == "true";
        return sampler;
    }

    // Where the file a site path `src` names may be: beside the JSON file, in its media/ folder,
    // under its folder by the site's own path, and in the media cache.
    std::vector<fs::path> media_candidates(const std::string& src) const {
        const std::string file = base_name(src);
        std::vector<fs::path> candidates{folder_ / file, folder_ / "media" / file};
        // The site's own path under the JSON file's folder: media/a/NAME.png.
        const fs::path site = fs::path(src).relative_path().lexically_normal();
        if (site.has_parent_path() && *site.begin() != "..")
            candidates.push_back(folder_ / site);
        if (cache_)
            candidates.push_back(*cache_ / file);
        return candidates;
    }

    // The folders of `candidates`, for a message.
    static std::string folders_of(const std::vector<fs::path>& candidates) {
        std::vector<std::string> folders;
        for (const fs::path& candidate : candidates) {
            const fs::path folder = candidate.parent_path();
            folders.push_back(shown_path(folder.empty() ? fs::path(".") : folder));
        }
        return place_list(folders);
    }

    static bool is_file_name(const std::string& file) {
        return !file.empty() && file != "." && file != "..";
    }

    Input::Source find_texture(const std::string& src, const std::string& name) {
        const std::string file = base_name(src);
        if (!is_file_name(file)) {
            warn_labelled(
                "textures without a file name",
                fmt::format("{}: a texture without a file name: reading the built-in noise instead",
                            name));
            return Noise{};
        }
        const auto candidates = media_candidates(src);
        if (auto found = first_existing(candidates))
            return Texture{*found, shown_path(*found)};
        warn_labelled(
            "textures not found",
            fmt::format(
                "{}: texture {} not found (looked in: {}): reading the built-in noise instead",
                name, shown_written(file), folders_of(candidates)));
        return Noise{};
    }

    // A cube map input: the shader's cube pass, or six picture files.
    Input::Source find_cube(const Json& object, const std::string& src, const std::string& name,
                            bool flip) {
        const auto id = text_member(object, "id");
        const bool reads_pass =
            (id && (*id == old_cube_id || std::any_of(drawn_.begin(), drawn_.end(),
                                                      [&](const JsonPass& pass) {
                                                          return pass.kind == Kind::CubeMap &&
                                                                 pass.output_id == id;
                                                      }))) ||
            base_name(src) == "cubemap00.png";
        if (reads_pass) {
            for (std::size_t i = 0; i < drawn_.size(); ++i)
                if (drawn_[i].kind == Kind::CubeMap)
                    return PassOutput{i};
            warn_labelled("inputs of cube passes that are not there",
                          fmt::format("{} reads a cube pass that the shader does not have: it "
                                      "reads the built-in cube",
                                      name));
            return BuiltinCube{};
        }
        const std::string file = base_name(src);
        if (!is_file_name(file)) {
            warn_labelled("cube maps without a file name",
                          fmt::format("{}: a cube map without a file name: reading the built-in "
                                      "cube instead",
                                      name));
            return BuiltinCube{};
        }
        const std::string folder = src.substr(0, src.size() - file.size());
        const auto files = cube_face_files(file);
        CubeMap cube;
        std::vector<std::string> missing;
        for (std::size_t face = 0; face < files.size(); ++face) {
            if (auto found = first_existing(media_candidates(folder + files[face])))
                cube.faces[face] = Texture{*found, shown_path(*found)};
            else
                missing.push_back(shown_written(files[face]));
        }
        if (!missing.empty()) {
            warn_labelled(
                "cube maps not found",
                fmt::format("{}: cube map {}: face{} {} not found (looked in: {}): reading the "
                            "built-in cube instead",
                            name, shown_written(file), missing.size() == 1 ? "" : "s",
                            fmt::join(missing, ", "), folders_of(media_candidates(src))));
            return BuiltinCube{};
        }
        // Flipped faces are flipped as the site flips them: each face's rows, and the top and
        // bottom faces trade places.
        if (flip)
            std::swap(cube.faces[2], cube.faces[3]);
        return cube;
    }

    Input::Source find_volume(const Json& object, const std::string& src, const std::string& name) {
        const std::string file = base_name(src);
        const std::string stem = file.substr(0, file.rfind('.'));
        const bool rgba = stem != grey_volume_stem && text_member(object, "id") != grey_volume_id;
        const std::string_view noise = rgba ? "RGBA" : "grey";
        if (!is_file_name(file)) {
            warn_labelled("volumes without a file name",
                          fmt::format("{}: a volume without a file name: reading the built-in "
                                      "{} noise volume instead",
                                      name, noise));
            return NoiseVolume{rgba};
        }
        const auto candidates = media_candidates(src);
        if (auto found = first_existing(candidates))
            return Volume{Texture{*found, shown_path(*found)}};
        warn_labelled("volumes not found",
                      fmt::format("{}: volume {} not found (looked in: {}): reading the built-in "
                                  "{} noise volume instead",
                                  name, shown_written(file), folders_of(candidates), noise));
        return NoiseVolume{rgba};
    }

    // The index in draw order of the buffer an input reads.
    std::optional<std::size_t> find_buffer(const Json& object, const std::string& src) const {
        const auto id = text_member(object, "id");
        if (id)
            for (std::size_t i = 0; i < drawn_.size(); ++i)
                if (drawn_[i].kind != Kind::CubeMap && drawn_[i].output_id == id)
                    return i;
        std::optional<std::size_t> letter = letter_by_src(src);
        if (!letter && id)
            letter = letter_by_id(*id);
        if (letter)
            for (std::size_t i = 0; i < drawn_.size(); ++i)
                if (drawn_[i].kind == Kind::Buffer && drawn_[i].letter == letter)
                    return i;
        return std::nullopt;
    }

    std::string shown_;
    fs::path json_file_;
    fs::path folder_;
    std::optional<fs::path> cache_;
    std::vector<JsonPass> drawn_;
    Project project_;
    Warnings warnings_;
};

// Builds the document from the parser's events, and keeps where the text stops being JSON the
// library will take: a syntax error, and also a number too large for a double ("1e400"), which
// the library reports as another kind of error than a syntax error.
class DocumentBuilder final : public nlohmann::json_sax<Json> {
  public:
    struct Failure {
        std::size_t byte = 0;
        std::string what;
    };

    Json take() { return std::move(root_); }
    const std::optional<Failure>& failure() const { return failure_; }
    bool too_deep() const { return too_deep_; }

    bool null() override { return add(Json(nullptr)) != nullptr; }
    bool boolean(bool value) override { return add(Json(value)) != nullptr; }
    bool number_integer(number_integer_t value) override { return add(Json(value)) != nullptr; }
    bool number_unsigned(number_unsigned_t value) override { return add(Json(value)) != nullptr; }
    bool number_float(number_float_t value, const string_t&) override {
        return add(Json(value)) != nullptr;
    }
    bool string(string_t& value) override { return add(Json(std::move(value))) != nullptr; }
    bool binary(binary_t& value) override { return add(Json::binary(std::move(value))) != nullptr; }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& name) override {
        key_ = std::move(name);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t byte, const std::string&, const Json::exception& error) override {
        failure_ = Failure{byte, error.what()};
        return false;
    }

  private:
    // Puts `value` where the text has it: the root, the next element of the open array, or the
    // member of the open object under the last key.
    Json* add(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& container = *open_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        Json& member = container[key_];
        member = std::move(value);
        return &member;
    }
    bool open(Json container) {
        // A shader export is a few levels deep; a file of nothing but brackets would take
        // memory many times its size.
        if (open_.size() == max_json_depth) {
            too_deep_ = true;
            return false;
        }
        Json* added = add(std::move(container));
        open_.push_back(added);
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Json root_;
    // The containers being filled, outermost first; each lies inside the one before, which
    // does not change while it is open.
    std::vector<Json*> open_;
    string_t key_;
    std::optional<Failure> failure_;
    bool too_deep_ = false;
};

// The JSON text's error as "FILE:LINE:COLUMN: not valid JSON: what", where `byte` counts from 1
// and points at the last character read.
Error parse_error(const std::string& shown, const std::string& text, std::size_t byte,
                  std::string what) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..." and
    // "[json.exception.out_of_range.406] number overflow parsing '1e400'" say what, past
    // their heads.
    if (what.starts_with("[json.exception."))
        if (std::size_t end = what.find("] "); end != std::string::npos)
            what.erase(0, end + 2);
    if (what.starts_with("parse error"))
        if (std::size_t colon = what.find(": "); colon != std::string::npos)
            what.erase(0, colon + 2);
    const std::size_t end = std::min(byte, text.size());
    if (end == 0)
        return Error(fmt::format("{}: not valid JSON: {}", shown, what));
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + end - 1, '\n'));
    const std::size_t line_start = text.rfind('\n', end - 1);
    const std::size_t column = line_start == std::string::npos ? end : end - 1 - line_start;
    return Error(fmt::format("{}:{}:{}: not valid JSON: {}", shown, line, column, what));
}

}  // namespace

std::optional<fs::path> shadertoy_media_cache() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    fs::path folder;
    if (cache && fs::path(cache).is_absolute()) {
        folder = cache;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !fs::path(home).is_absolute())
            return std::nullopt;
        folder = fs::path(home) / ".cache";
    }
    return folder / "shadertoy" / "media";
}

Result<Project> load_shadertoy_json(const fs::path& json_file,
                                    const std::optional<fs::path>& media_cache) {
    const std::string shown = shown_path(json_file);
    auto text = files::read_regular_file(json_file, max_json_size);
    if (!text)
        return std::unexpected(
            text.error().context(fmt::format("failed to read shader file: {}", shown)));
    drop_byte_order_mark(*text);
    DocumentBuilder builder;
    if (!Json::sax_parse(*text, &builder)) {
        if (builder.too_deep())
            return fail("{}: not a Shadertoy shader (it is nested more than {} deep)", shown,
                        max_json_depth);
        const auto& failure = builder.failure();
        return std::unexpected(parse_error(shown, *text, failure ? failure->byte : 0,
                                           failure ? failure->what : "the text ends too soon"));
    }
    const Json root = builder.take();
    return Reader(json_file, media_cache).read(root);
}

Result<Project> load_shadertoy_json(const fs::path& json_file) {
    return load_shadertoy_json(json_file, shadertoy_media_cache());
}

}  // namespace duskloom::project
