#include "scene/source.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "files/read.hpp"
#include "image/cube.hpp"
#include "image/image.hpp"
#include "image/volume.hpp"
#include "project/project.hpp"
#include "scene/wgs_file.hpp"
#include "shader/load.hpp"
#include "shader/text.hpp"
#include "shader/wgsl.hpp"
#include "text/utf8.hpp"

namespace duskloom::scene {

Sampler noise_sampler() {
    return Sampler{
        .magnify = Filter::Linear,
        .minify = Filter::Linear,
        .between_levels = Filter::Linear,
        .mipmaps = true,
        .wrap = Wrap::Repeat,
    };
}

std::shared_ptr<const image::Image> noise_image() {
    static const auto noise = std::make_shared<const image::Image>(image::noise_texture());
    return noise;
}

Source single_pass(shader::PreparedShader shader, SourcePass pass) {
    Source source;
    if (pass.name.empty())
        pass.name = "Image";
    if (auto* glsl = std::get_if<shader::PreparedShader::Glsl>(&shader.value)) {
        const auto& interface = glsl->interface;
        for (std::uint32_t channel = 0; channel < shader::max_channels; ++channel) {
            if ((interface.channels & (1u << channel)) == 0 ||
                !std::holds_alternative<std::monostate>(pass.channels[channel].source))
                continue;
            if (interface.backbuffer && channel == shader::backbuffer_channel) {
                // glslsandbox's previous frame: texel for texel, never repeated.
                pass.channels[channel].source = PassInput{
                    .pass = 0,
                    .sampler = exact_sampler,
                };
                continue;
            }
            pass.channels[channel].source = ImageInput{noise_image(), noise_sampler()};
            source.warnings.push_back(fmt::format(
                "{}: iChannel{} has no source, so it reads the built-in noise; a line such as "
                "#iChannel{} \"file://picture.png\" in the shader names one",
                glsl->file_name, channel, channel));
        }
        if (interface.backbuffer)
            *glsl = shader::for_texture_reads(std::move(*glsl));
    } else {
        const auto& wgsl = std::get<shader::PreparedShader::Wgsl>(shader.value);
        for (std::uint32_t channel = 0; channel < shader::max_channels; ++channel) {
            if ((wgsl.channels & (1u << channel)) == 0 ||
                !std::holds_alternative<std::monostate>(pass.channels[channel].source))
                continue;
            pass.channels[channel].source = ImageInput{noise_image(), noise_sampler()};
            source.warnings.push_back(fmt::format(
                "{}: {}{} has no source, so it reads the built-in noise", wgsl.file_name,
                wgsl.style == shader::PreparedShader::Wgsl::Style::main_image ? "texture"
                                                                              : "i_channel",
                channel));
        }
    }
    pass.shader = std::make_shared<const shader::PreparedShader>(std::move(shader));
    source.passes.push_back(std::move(pass));
    return source;
}

namespace {

Sampler sampler_settings(const project::Sampler& sampler) {
    const auto filter = [](project::Filter f) {
        return f == project::Filter::Nearest ? Filter::Nearest : Filter::Linear;
    };
    Sampler settings;
    settings.magnify = filter(sampler.mag);
    settings.minify = filter(sampler.min);
    settings.mipmaps = sampler.mip != project::MipFilter::None;
    settings.between_levels =
        sampler.mip == project::MipFilter::Nearest ? Filter::Nearest : Filter::Linear;
    settings.wrap = sampler.wrap == project::Wrap::Clamp    ? Wrap::ClampToEdge
                    : sampler.wrap == project::Wrap::Mirror ? Wrap::MirrorRepeat
                                                            : Wrap::Repeat;
    return settings;
}

// An image of one colour, for inputs that read the same everywhere.
std::shared_ptr<const image::Image> plain_image(std::uint32_t width, std::uint32_t height,
                                                std::uint8_t value) {
    image::Image plain;
    plain.width = width;
    plain.height = height;
    plain.rgba.assign(std::size_t{width} * height * 4, value);
    return std::make_shared<const image::Image>(std::move(plain));
}

// Decodes each image file once, in the row order its inputs ask for, within a budget for all
// of them: one image may be as large as the decoder takes, but a project that names many such
// images would hold gigabytes.
class DecodedImages {
  public:
    Result<std::shared_ptr<const image::Image>> get(const project::Texture& texture, bool flip) {
        auto& slot = decoded_[{texture.path, flip}];
        if (!slot) {
            auto loaded = image::load(texture.path, texture.shown);
            if (!loaded)
                return std::unexpected(std::move(loaded.error()));
            decoded_bytes_ += loaded->rgba.size();
            if (decoded_bytes_ > max_image_bytes)
                return fail("the project's pictures take more than {} MiB",
                            max_image_bytes / (1024 * 1024));
            // Files hold their top row first; shaders read the first row at v = 0, which is
            // the bottom of the image when it is flipped.
            if (flip)
                image::flip_rows(*loaded);
            slot = std::make_shared<const image::Image>(std::move(*loaded));
        }
        return slot;
    }

    // The six faces of a cube map, each decoded once, which must make one cube.
    Result<std::array<std::shared_ptr<const image::Image>, 6>> cube(const project::CubeMap& cube,
                                                                    bool flip) {
        std::array<std::shared_ptr<const image::Image>, 6> faces;
        image::CubeFaces checked;
        std::array<std::string, 6> shown;
        for (std::size_t face = 0; face < 6; ++face) {
            auto decoded = get(cube.faces[face], flip);
            if (!decoded)
                return std::unexpected(std::move(decoded.error()));
            faces[face] = std::move(*decoded);
            // Only the sizes are checked.
            checked[face].width = faces[face]->width;
            checked[face].height = faces[face]->height;
            shown[face] = cube.faces[face].shown;
        }
        if (auto whole = image::check_cube_faces(checked, shown); !whole)
            return std::unexpected(std::move(whole.error()));
        return faces;
    }

    Result<std::shared_ptr<const image::Volume>> volume(const project::Texture& file) {
        auto& slot = volumes_[file.path];
        if (!slot) {
            auto loaded = image::load_volume(file.path, file.shown);
            if (!loaded)
                return std::unexpected(std::move(loaded.error()));
            decoded_bytes_ += loaded->voxels.size();
            if (decoded_bytes_ > max_image_bytes)
                return fail("the project's pictures take more than {} MiB",
                            max_image_bytes / (1024 * 1024));
            slot = std::make_shared<const image::Volume>(std::move(*loaded));
        }
        return slot;
    }

  private:
    std::map<std::pair<std::filesystem::path, bool>, std::shared_ptr<const image::Image>> decoded_;
    std::map<std::filesystem::path, std::shared_ptr<const image::Volume>> volumes_;
    std::uint64_t decoded_bytes_ = 0;
};

// The faces of the built-in cube and the noise volumes, made once.
std::array<std::shared_ptr<const image::Image>, 6> builtin_cube_faces() {
    static const auto faces = [] {
        auto made = image::builtin_cube();
        std::array<std::shared_ptr<const image::Image>, 6> shared;
        for (std::size_t face = 0; face < 6; ++face)
            shared[face] = std::make_shared<const image::Image>(std::move(made[face]));
        return shared;
    }();
    return faces;
}

std::shared_ptr<const image::Volume> noise_volume(bool rgba) {
    static const auto grey = std::make_shared<const image::Volume>(image::noise_volume(false));
    static const auto colour = std::make_shared<const image::Volume>(image::noise_volume(true));
    return rgba ? colour : grey;
}

// What each channel of the pass reads, for declaring it in the shader.
shader::ChannelTypes channel_types(const project::Project& project, const project::Pass& pass) {
    shader::ChannelTypes types = {};
    for (std::uint32_t channel = 0; channel < shader::max_channels; ++channel) {
        const auto& input = pass.channels[channel];
        if (!input)
            continue;
        const auto& source = input->source;
        const auto* output = std::get_if<project::PassOutput>(&source);
        if (std::holds_alternative<project::CubeMap>(source) ||
            std::holds_alternative<project::BuiltinCube>(source) ||
            (output != nullptr && output->pass < project.passes.size() &&
             project.passes[output->pass].cube))
            types[channel] = shader::ChannelType::Cube;
        else if (std::holds_alternative<project::Volume>(source) ||
                 std::holds_alternative<project::NoiseVolume>(source))
            types[channel] = shader::ChannelType::Volume;
    }
    return types;
}

// A free channel for the keyboard's image: the highest one the pass does not set or read.
std::optional<std::uint32_t> free_channel(const project::Pass& pass) {
    for (std::uint32_t channel = shader::max_channels; channel-- > 0;) {
        const auto name = fmt::format("iChannel{}", channel);
        if (!pass.channels[channel] && pass.text.find(name) == std::string::npos)
            return channel;
    }
    return std::nullopt;
}

// Points the channels of `scene_pass` at what the pass's inputs name; a channel the shader
// reads (bit N of `reads`) without an input reads black. With `top_row_first`, images keep
// their files' row order whatever the input asks, for a shader that flips its reads itself.
Result<void> bind_channels(const project::Project& project, const project::Pass& pass,
                           std::uint32_t reads, const std::string& shown, DecodedImages& images,
                           SourcePass& scene_pass, std::vector<std::string>& warnings,
                           bool top_row_first = false) {
    for (std::uint32_t channel = 0; channel < shader::max_channels; ++channel) {
        auto& bound = scene_pass.channels[channel];
        if (!std::holds_alternative<std::monostate>(bound.source))
            continue;
        const auto& input = pass.channels[channel];
        if (!input) {
            if ((reads & (1u << channel)) != 0) {
                warnings.push_back(
                    fmt::format("{}: iChannel{} has no source, so it reads black", shown, channel));
                bound.source = ImageInput{plain_image(1, 1, 0), {}};
            }
            continue;
        }
        const auto settings = sampler_settings(input->sampler);
        if (const auto* texture = std::get_if<project::Texture>(&input->source)) {
            auto decoded = images.get(*texture, input->sampler.flip && !top_row_first);
            if (!decoded)
                return std::unexpected(std::move(decoded.error())
                                           .context(project::where(project, input->declared_at)));
            bound.source = ImageInput{std::move(*decoded), settings};
        } else if (const auto* output = std::get_if<project::PassOutput>(&input->source)) {
            bound.source = PassInput{output->pass, settings};
        } else if (const auto* sound = std::get_if<project::Sound>(&input->source)) {
            bound.source =
                SoundInput{sound->device == project::SoundDevice::Input ? SoundDevice::Input
                                                                        : SoundDevice::Output,
                           settings};
        } else if (const auto* cube = std::get_if<project::CubeMap>(&input->source)) {
            auto faces = images.cube(*cube, input->sampler.flip);
            if (!faces)
                return std::unexpected(
                    std::move(faces.error()).context(project::where(project, input->declared_at)));
            bound.source = CubeInput{std::move(*faces), settings};
        } else if (std::holds_alternative<project::BuiltinCube>(input->source)) {
            bound.source = CubeInput{builtin_cube_faces(), settings};
        } else if (const auto* volume = std::get_if<project::Volume>(&input->source)) {
            auto loaded = images.volume(volume->file);
            if (!loaded)
                return std::unexpected(
                    std::move(loaded.error()).context(project::where(project, input->declared_at)));
            bound.source = VolumeInput{std::move(*loaded), settings};
        } else if (const auto* noise = std::get_if<project::NoiseVolume>(&input->source)) {
            bound.source = VolumeInput{noise_volume(noise->rgba), settings};
        } else if (std::holds_alternative<project::Keyboard>(input->source)) {
            bound.source = ImageInput{plain_image(256, 3, 0), settings};
        } else if (std::holds_alternative<project::Noise>(input->source)) {
            bound.source = ImageInput{noise_image(), settings};
        } else {
            bound.source = ImageInput{plain_image(1, 1, 0), settings};
        }
    }
    return {};
}

// Every file the project was read from: its own and the image files its inputs name.
std::vector<std::filesystem::path> files_of(const project::Project& project) {
    std::vector<std::filesystem::path> files;
    for (const auto& file : project.files)
        files.push_back(file.path);
    for (const auto& pass : project.passes)
        for (const auto& input : pass.channels)
            if (input) {
                if (const auto* texture = std::get_if<project::Texture>(&input->source))
                    files.push_back(texture->path);
                else if (const auto* cube = std::get_if<project::CubeMap>(&input->source))
                    for (const auto& face : cube->faces)
                        files.push_back(face.path);
                else if (const auto* volume = std::get_if<project::Volume>(&input->source))
                    files.push_back(volume->file.path);
            }
    return files;
}

// Which passes some channel reads.
std::vector<bool> passes_read(const project::Project& project) {
    std::vector<bool> read(project.passes.size(), false);
    for (const auto& pass : project.passes)
        for (const auto& input : pass.channels)
            if (input)
                if (const auto* output = std::get_if<project::PassOutput>(&input->source))
                    if (output->pass < read.size())
                        read[output->pass] = true;
    return read;
}

// A WGSL pass, read as its file has it: the directives' lines are empty.
Result<void> make_wgsl_pass(const project::Project& project, const project::Pass& pass, bool read,
                            const std::string& shown, DecodedImages& images, SourcePass& scene_pass,
                            std::vector<std::string>& warnings) {
    if (pass.keyboard)
        return fail("{}: the keyboard (#iKeyboard) is for GLSL passes", shown);
    if (pass.cube || channel_types(project, pass) != shader::ChannelTypes{})
        return fail("{}: cube maps, cube passes and volumes are for GLSL passes", shown);
    if (pass.text.size() != 0 && pass.lines.size() != 0 &&
        std::ranges::any_of(pass.lines, [&](const project::SourceLine& line) {
            return line.file != pass.lines.back().file;
        }))
        return fail("{}: #include is for GLSL passes", shown);
    shader::PreparedShader::Wgsl wgsl{.text = pass.text, .file_name = shown};
    if (shader::is_shader_main_style(wgsl.text))
        wgsl = shader::complete_shader_main(std::move(wgsl), read);
    else if (shader::is_main_image_style(wgsl.text))
        wgsl = shader::complete_main_image(std::move(wgsl));
    else if (pass.channels != decltype(pass.channels){} || read)
        return fail("{}: a WGSL pass with channels defines shader_main or main_image", shown);
    auto bound = bind_channels(project, pass, wgsl.channels, shown, images, scene_pass, warnings,
                               wgsl.style == shader::PreparedShader::Wgsl::Style::main_image);
    if (!bound)
        return std::unexpected(std::move(bound.error()));
    scene_pass.shader = std::make_shared<const shader::PreparedShader>(std::move(wgsl));
    return {};
}

// A GLSL pass, with the keyboard's helpers ahead of its text when it reads the keyboard.
Result<void> make_glsl_pass(const project::Project& project, const project::Pass& pass, bool read,
                            const std::string& shown, const std::vector<std::string>& file_names,
                            DecodedImages& images, SourcePass& scene_pass,
                            std::vector<std::string>& warnings) {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    if (pass.keyboard) {
        const auto channel = free_channel(pass);
        if (!channel)
            return fail("{}: no channel is free for the keyboard", shown);
        const std::string helpers =
            fmt::format("#define iKeyboard iChannel{}\n{}", *channel, project::keyboard_helpers());
        text += helpers;
        lines.insert(lines.end(), shader::text::count_line_feeds(helpers),
                     std::pair<std::size_t, std::size_t>{0, 0});
        scene_pass.channels[*channel].source = ImageInput{plain_image(256, 3, 0), exact_sampler};
    }
    text += pass.text;
    for (const auto& line : pass.lines)
        lines.emplace_back(line.file, line.line);
    if (pass.cube) {
        // The six faces are drawn by a main of the program's around the pass's mainCubemap.
        const auto main = shader::cube_face_main();
        text += main;
        lines.insert(lines.end(), shader::text::count_line_feeds(main),
                     std::pair<std::size_t, std::size_t>{0, 0});
    }
    auto prepared = shader::prepare_glsl(text, shown, channel_types(project, pass));
    if (!prepared)
        return std::unexpected(std::move(prepared.error()).context(shown));
    prepared->source_files = file_names;
    prepared->source_lines = std::move(lines);
    prepared->interface.cube_face = pass.cube;
    scene_pass.cube = pass.cube;
    // A cube's faces are read in the order of their rows.
    if (read || pass.cube)
        *prepared = shader::for_texture_reads(std::move(*prepared));

    auto bound = bind_channels(project, pass, prepared->interface.channels, shown, images,
                               scene_pass, warnings);
    if (!bound)
        return std::unexpected(std::move(bound.error()));
    scene_pass.shader = std::make_shared<const shader::PreparedShader>(std::move(*prepared));
    return {};
}

Result<Source> from_project(project::Project project) {
    Source source;
    source.warnings = std::move(project.warnings);
    source.notes = std::move(project.notes);
    source.files = files_of(project);
    std::vector<std::string> file_names;
    for (const auto& file : project.files)
        file_names.push_back(file.shown);
    const std::vector<bool> read = passes_read(project);

    DecodedImages images;
    for (std::size_t index = 0; index < project.passes.size(); ++index) {
        const project::Pass& pass = project.passes[index];
        // Messages without a line name the pass's own file (after any Common code).
        const std::string shown = !pass.lines.empty() && pass.lines.back().file < file_names.size()
                                      ? file_names[pass.lines.back().file]
                                      : pass.name;
        SourcePass scene_pass;
        scene_pass.name = pass.name;
        auto made = shader::file_extension(shown) == "wgsl"
                        ? make_wgsl_pass(project, pass, read[index], shown, images, scene_pass,
                                         source.warnings)
                        : make_glsl_pass(project, pass, read[index], shown, file_names, images,
                                         scene_pass, source.warnings);
        if (!made)
            return std::unexpected(std::move(made.error()));
        source.passes.push_back(std::move(scene_pass));
    }
    return source;
}

// A WgShadertoy file: its shader, with its images on the channels of their numbers, read as its
// host reads them (nearest texel, clamped to the edge).
Result<Source> load_wgs(const std::filesystem::path& path) {
    const std::string shown = utf8::to_lossy(path.native());
    auto bytes = files::read_regular_file(path, max_wgs_file_bytes);
    if (!bytes)
        return std::unexpected(
            std::move(bytes.error()).context(fmt::format("failed to read shader file: {}", shown)));
    auto file =
        parse_wgs(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!file)
        return std::unexpected(std::move(file.error()).context(shown));
    if (file->images.size() > shader::max_channels)
        return fail("{}: it holds {} pictures, and a shader reads at most {}", shown,
                    file->images.size(), shader::max_channels);
    shader::PreparedShader::Wgsl wgsl{.text = std::move(file->shader), .file_name = shown};
    if (shader::is_main_image_style(wgsl.text))
        wgsl = shader::complete_main_image(std::move(wgsl));
    else if (shader::is_shader_main_style(wgsl.text))
        wgsl = shader::complete_shader_main(std::move(wgsl));
    SourcePass pass;
    pass.name = "Image";
    for (std::size_t index = 0; index < file->images.size(); ++index)
        pass.channels[index].source = ImageInput{
            std::make_shared<const image::Image>(std::move(file->images[index])), exact_sampler};
    return single_pass(shader::PreparedShader{std::move(wgsl)}, std::move(pass));
}

// The source as the file at `path` has it.
Result<Source> read_source(const std::filesystem::path& path) {
    const auto extension = shader::file_extension(path);
    if (extension == "wgs")
        return load_wgs(path);
    if (extension == "json") {
        auto project = project::load_shadertoy_json(path);
        if (!project)
            return std::unexpected(std::move(project.error()));
        return from_project(std::move(*project));
    }
    // Only a file that uses directives is a project; any other is read as it always was.
    auto text = shader::read_text_file(path);
    if (text && project::has_directives(*text)) {
        auto project = project::load_directives(path);
        if (!project)
            return std::unexpected(std::move(project.error()));
        return from_project(std::move(*project));
    }
    auto shader = shader::load(path);
    if (!shader)
        return std::unexpected(std::move(shader.error()));
    return single_pass(std::move(*shader));
}

// Whatever a library throws on a file (a number out of range, memory running out) is that
// file's error: a wallpaper that reads it again while it runs must go on.
Result<Source> read_source_guarded(const std::filesystem::path& path) {
    try {
        return read_source(path);
    } catch (...) {
        return std::unexpected(
            failure_error(std::current_exception())
                .context(fmt::format("cannot read the shader {}", utf8::to_lossy(path.native()))));
    }
}

}  // namespace

Result<Source> load(const std::filesystem::path& path) {
    auto source = read_source_guarded(path);
    if (source && std::ranges::find(source->files, path) == source->files.end())
        source->files.insert(source->files.begin(), path);
    return source;
}

}  // namespace duskloom::scene
