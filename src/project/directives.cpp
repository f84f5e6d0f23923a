// Projects kept as GLSL files with the Shader Toy editor extension's directives.
//
// The file given is the Image pass. Each "#iChannelN" line names what channel N reads:
// - "self" (or "file://self", or the file's own path): the pass's own previous frame;
// - an image file (by its extension, see locate.cpp): a texture;
// - with "#iChannelN::Type "CubeMap"", a path holding "{}" (or "*"): a cube map of the six image
//   files whose names have the faces' names there, from the first of the sets e, w, u, d, n, s /
//   east, west, up, down, north, south / px, nx, py, ny, pz, nz / posx, negx, posy, negy, posz,
//   negz whose six files are all found (the faces +X, -X, +Y, -Y, +Z, -Z in that order);
// - a sound file: the sound the desktop plays, with a note that the file is not played (whether
//   it is there or not);
// - a video file: black, with a warning;
// - any other file: a buffer pass drawn from it, read with its own directives. A file reached
//   twice is one pass; passes may read each other in a cycle.
// "#iChannelN::MinFilter/MagFilter/WrapMode/Type" set the channel's sampler, wherever they stand
// in the pass's files; "#include" inlines a file (included files may hold directives too);
// "#iUniform" becomes a constant with its default value; "#iKeyboard" asks for the keyboard
// helpers. Paths are looked up as candidate_paths says. Passes are drawn dependencies first,
// depth first in the order the #iChannel lines stand, the given file last.

#include <algorithm>
#include <deque>
#include <map>
#include <utility>

#include <fmt/ranges.h>

#include "project/directive_line.hpp"
#include "project/locate.hpp"
#include "project/pass_text.hpp"
#include "project/project.hpp"
#include "project/uniform.hpp"
#include "project/warnings.hpp"
#include "shader/load.hpp"
#include "shader/text.hpp"

namespace duskloom::project {

namespace fs = std::filesystem;

namespace {

// Included files inside included files, at most.
constexpr std::size_t max_include_depth = 32;
// Inclusions in one pass, at most, counting a file each time it is included: files that include
// each other twice over double the work at each step, and 32 steps are more than any machine
// could expand.
constexpr std::size_t max_inclusions = 1024;

bool is_blank(std::string_view text) {
    return shader::text::trim(text).empty();
}

// One "#iChannelN" line.
struct ChannelLine {
    std::string written;
    // The folder of the file that holds the line, where a relative path is looked for first.
    fs::path holder_folder;
    SourceLine at;
    // Its place among the pass's channel lines, for the order buffers are drawn in.
    std::size_t order = 0;
};

// A pass while it is read; channels naming passes hold their index in Loader::drafts_.
struct Draft {
    std::string shown;
    std::string identity;
    PassText text;
    std::array<std::optional<ChannelLine>, channel_count> channel_lines;
    std::array<std::optional<Sampler>, channel_count> samplers;
    // Channels whose Type is CubeMap.
    std::array<bool, channel_count> cube{};
    std::array<SourceLine, channel_count> sampler_at;
    std::size_t channel_lines_seen = 0;
    std::size_t inclusions = 0;
    std::array<std::optional<Input>, channel_count> channels;
    bool keyboard = false;
};

struct Choice {
    std::string_view name;
    Filter filter;
    MipFilter mip;
};

constexpr std::array<Choice, 6> min_filters{{
    {"Nearest", Filter::Nearest, MipFilter::None},
    {"NearestMipMapNearest", Filter::Nearest, MipFilter::Nearest},
    {"NearestMipMapLinear", Filter::Nearest, MipFilter::Linear},
    {"Linear", Filter::Linear, MipFilter::None},
    {"LinearMipMapNearest", Filter::Linear, MipFilter::Nearest},
    {"LinearMipMapLinear", Filter::Linear, MipFilter::Linear},
}};

constexpr std::array<std::pair<std::string_view, Wrap>, 3> wraps{{
    {"Clamp", Wrap::Clamp},
    {"Repeat", Wrap::Repeat},
    {"Mirror", Wrap::Mirror},
}};

// The names put in place of a cube map path's "{}", a set for each way of naming the faces, each
// in the order +X, -X, +Y, -Y, +Z, -Z.
constexpr std::array<std::array<std::string_view, 6>, 4> cube_face_names{{
    {"e", "w", "u", "d", "n", "s"},
    {"east", "west", "up", "down", "north", "south"},
    {"px", "nx", "py", "ny", "pz", "nz"},
    {"posx", "negx", "posy", "negy", "posz", "negz"},
}};

// Sets one option of `sampler` (or, for Type, `cube`) from "#iChannelN::OPTION "VALUE"", or says
// what is wrong.
Result<> set_option(Sampler& sampler, bool& cube, std::string_view option, std::string_view value) {
    const std::string wanted = ascii_lower(value);
    const std::string name = ascii_lower(option);
    if (name == "minfilter" || name == "magfilter") {
        const bool min = name == "minfilter";
        for (const Choice& choice : min_filters) {
            if (ascii_lower(choice.name) != wanted || (!min && choice.mip != MipFilter::None))
                continue;
            if (min) {
                sampler.min = choice.filter;
                sampler.mip = choice.mip;
            } else {
                sampler.mag = choice.filter;
            }
            return {};
        }
        if (min)
            return fail(
                "unknown MinFilter \"{}\" (known: Nearest, NearestMipMapNearest, "
                "NearestMipMapLinear, Linear, LinearMipMapNearest, LinearMipMapLinear)",
                value);
        return fail("unknown MagFilter \"{}\" (known: Nearest, Linear)", value);
    }
    if (name == "wrapmode") {
        for (const auto& [choice, wrap] : wraps) {
            if (ascii_lower(choice) == wanted) {
                sampler.wrap = wrap;
                return {};
            }
        }
        return fail("unknown WrapMode \"{}\" (known: Clamp, Repeat, Mirror)", value);
    }
    if (name == "type") {
        if (wanted == "texture2d" || wanted == "cubemap") {
            cube = wanted == "cubemap";
            return {};
        }
        return fail("unknown Type \"{}\" (known: Texture2D, CubeMap)", value);
    }
    return fail("unknown channel option \"{}\" (known: MinFilter, MagFilter, WrapMode, Type)",
                option);
}

std::string looked_in(const std::vector<fs::path>& candidates) {
    std::vector<std::string> shown;
    for (const fs::path& candidate : candidates)
        shown.push_back(shown_path(candidate));
    return place_list(shown);
}

class Loader {
  public:
    explicit Loader(const fs::path& main_file)
        : main_(main_file), roots_(root_folders(main_file)) {}

    Result<Project> run() {
        auto main = load_pass(main_, shown_path(main_), std::nullopt);
        if (!main)
            return std::unexpected(std::move(main.error()));
        // Indices of drafts become indices in draw order.
        std::vector<std::size_t> position(drafts_.size());
        for (std::size_t i = 0; i < order_.size(); ++i)
            position[order_[i]] = i;
        for (std::size_t id : order_) {
            Draft& draft = drafts_[id];
            Pass pass{.name = draft.shown,
                      .text = std::move(draft.text.text),
                      .lines = std::move(draft.text.lines),
                      .channels = {},
                      .keyboard = draft.keyboard};
            for (std::size_t c = 0; c < channel_count; ++c) {
                pass.channels[c] = std::move(draft.channels[c]);
                if (pass.channels[c])
                    if (auto* output = std::get_if<PassOutput>(&pass.channels[c]->source))
                        output->pass = position[output->pass];
            }
            project_.passes.push_back(std::move(pass));
        }
        project_.files.assign(std::make_move_iterator(files_.begin()),
                              std::make_move_iterator(files_.end()));
        project_.warnings = warnings_.lines();
        return std::move(project_);
    }

  private:
    std::string where(SourceLine line) const {
        return fmt::format("{}:{}", files_[line.file].shown, line.line);
    }
    std::unexpected<Error> fail_at(SourceLine line, std::string_view message) const {
        return std::unexpected(Error(fmt::format("{}: {}", where(line), message)));
    }
    void warn(SourceLine line, const std::string& kind, std::string_view message) {
        warnings_.add(files_[line.file].shown, kind, fmt::format("{}: {}", where(line), message));
    }

    // The index in files_ of the file at `path`, read once.
    Result<std::size_t> read_source(const fs::path& path, const std::string& identity) {
        if (auto known = file_index_.find(identity); known != file_index_.end())
            return known->second;
        auto text = shader::read_text_file(path);
        if (!text)
            return std::unexpected(std::move(text.error()));
        drop_byte_order_mark(*text);
        files_.push_back({shown_path(path), std::move(*text), path});
        file_index_.emplace(identity, files_.size() - 1);
        return files_.size() - 1;
    }

    // Finds what a directive at `at` names, or fails saying where it looked.
    Result<fs::path> find(const std::string& path, const fs::path& holder_folder,
                          SourceLine at) const {
        const auto candidates = candidate_paths(path, holder_folder, roots_);
        auto found = first_existing(candidates);
        if (!found)
            return fail_at(at, fmt::format("cannot find \"{}\" (looked in: {})",
                                           shown_written(path), looked_in(candidates)));
        return *found;
    }

    // The pass drawn from `file`, read (with the passes it reads) when it is new. `reached_at`
    // is the #iChannel line that names it; nothing for the main file.
    Result<std::size_t> load_pass(const fs::path& file, std::string shown,
                                  std::optional<SourceLine> reached_at) {
        std::string identity = file_identity(file);
        if (auto known = pass_id_.find(identity); known != pass_id_.end())
            return known->second;
        if (drafts_.size() == max_passes)
            return fail_at(*reached_at,
                           fmt::format("a project may have at most {} passes", max_passes));
        auto file_index = read_source(file, identity);
        if (!file_index) {
            if (!reached_at)
                return std::unexpected(file_index.error().context(
                    fmt::format("failed to read shader file: {}", shown)));
            return std::unexpected(file_index.error().context(
                fmt::format("{}: cannot read {}", where(*reached_at), shown)));
        }
        const std::size_t id = drafts_.size();
        pass_id_.emplace(identity, id);
        Draft& draft = drafts_.emplace_back();
        draft.shown = std::move(shown);
        draft.identity = std::move(identity);

        std::vector<std::string> including{draft.identity};
        if (auto expanded = expand(draft, *file_index, file, including); !expanded)
            return std::unexpected(std::move(expanded.error()));

        // Channels in the order their lines stand, so that passes are drawn in that order.
        std::vector<std::size_t> channels;
        for (std::size_t c = 0; c < channel_count; ++c) {
            if (draft.channel_lines[c])
                channels.push_back(c);
            else if (draft.samplers[c])
                warn(draft.sampler_at[c], "options for channels without a source",
                     fmt::format("options for iChannel{}, which no #iChannel{} line sets: they "
                                 "are ignored",
                                 c, c));
        }
        std::sort(channels.begin(), channels.end(), [&](std::size_t a, std::size_t b) {
            return draft.channel_lines[a]->order < draft.channel_lines[b]->order;
        });
        for (std::size_t c : channels) {
            auto input = resolve_channel(id, c);
            if (!input)
                return std::unexpected(std::move(input.error()));
            drafts_[id].channels[c] = std::move(*input);
        }
        order_.push_back(id);
        return id;
    }

    // Adds the lines of the file at files_[file_index] to the pass, following its directives.
    Result<> expand(Draft& draft, std::size_t file_index, const fs::path& file,
                    std::vector<std::string>& including) {
        // Files stay where they are in the deque while included files are added.
        const std::string& text = files_[file_index].text;
        const auto lines = shader::text::split_lines(text);
        CommentState state;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const SourceLine at{file_index, i + 1};
            auto directive = read_directive(lines[i], state);
            if (!directive)
                return fail_at(at, directive.error().message());
            if (!*directive)
                draft.text.add(lines[i], at);
            else if (auto done = follow(draft, **directive, at, file, including); !done)
                return done;
            if (draft.text.too_large())
                return fail_at(at, fmt::format("the pass's text is larger than {} bytes with its "
                                               "included files",
                                               max_pass_text));
        }
        return {};
    }

    Result<> follow(Draft& draft, const Directive& directive, SourceLine at, const fs::path& file,
                    std::vector<std::string>& including) {
        switch (directive.kind) {
            case DirectiveKind::Include:
                return include(draft, directive, at, file, including);
            case DirectiveKind::Channel: {
                auto& line = draft.channel_lines[directive.channel];
                if (line)
                    warn(at, "channels set again",
                         fmt::format("iChannel{} is set again (first at {}): the later line "
                                     "counts",
                                     directive.channel, where(line->at)));
                line = ChannelLine{directive.argument, file.parent_path(), at,
                                   draft.channel_lines_seen++};
                break;
            }
            case DirectiveKind::ChannelOption: {
                auto& sampler = draft.samplers[directive.channel];
                if (!sampler) {
                    sampler = Sampler{};
                    draft.sampler_at[directive.channel] = at;
                }
                if (auto set = set_option(*sampler, draft.cube[directive.channel], directive.option,
                                          directive.argument);
                    !set)
                    return fail_at(at, set.error().message());
                break;
            }
            case DirectiveKind::Uniform: {
                auto constant = uniform_constant(directive.argument);
                if (!constant)
                    return fail_at(at, constant.error().message());
                draft.text.add(*constant, at);
                return {};
            }
            case DirectiveKind::Keyboard:
                draft.keyboard = true;
                break;
            case DirectiveKind::StrictCompatibility:
            case DirectiveKind::FirstPersonControls:
                break;
            case DirectiveKind::Vertex:
                // "default" asks for the vertex shader every pass has anyway.
                if (directive.argument != "default" && directive.argument != "file://default")
                    return fail_at(at, "custom vertex shaders (#iVertex) are not supported");
                break;
        }
        draft.text.add(directive.rest, at);
        return {};
    }

    Result<> include(Draft& draft, const Directive& directive, SourceLine at, const fs::path& file,
                     std::vector<std::string>& including) {
        auto path = local_path(directive.argument);
        if (!path)
            return fail_at(at, path.error().message());
        if (path->empty())
            return fail_at(at, "#include names no file");
        auto found = find(*path, file.parent_path(), at);
        if (!found)
            return std::unexpected(std::move(found.error()));
        std::string identity = file_identity(*found);
        if (std::find(including.begin(), including.end(), identity) != including.end())
            return fail_at(at, fmt::format("#include cycle: {} is already being included",
                                           shown_path(*found)));
        if (including.size() > max_include_depth)
            return fail_at(
                at, fmt::format("included files are nested more than {} deep", max_include_depth));
        if (++draft.inclusions > max_inclusions)
            return fail_at(at, fmt::format("the pass includes files more than {} times (here "
                                           "through {})",
                                           max_inclusions, include_chain(including, *found)));
        auto file_index = read_source(*found, identity);
        if (!file_index)
            return std::unexpected(file_index.error().context(
                fmt::format("{}: cannot read {}", where(at), shown_path(*found))));
        including.push_back(std::move(identity));
        auto expanded = expand(draft, *file_index, *found, including);
        including.pop_back();
        if (!expanded)
            return expanded;
        if (!is_blank(directive.rest))
            draft.text.add(directive.rest, at);
        return {};
    }

    // The names of the files being included, from the pass's own file to `next`, for a message.
    std::string include_chain(const std::vector<std::string>& including,
                              const fs::path& next) const {
        std::vector<std::string> chain;
        for (const std::string& identity : including)
            chain.push_back(
                shown_written(shown_path(files_[file_index_.at(identity)].path.filename())));
        chain.push_back(shown_written(shown_path(next.filename())));
        return fmt::format("{}", fmt::join(chain, " -> "));
    }

    // The cube map whose faces' files `pattern` names with "{}" in place of the faces' names,
    // or the built-in cube with a warning when no set of names finds all six.
    Result<Input::Source> find_cube(std::string pattern, const ChannelLine& line,
                                    std::size_t channel) {
        if (pattern.find("{}") == std::string::npos) {
            const std::size_t star = pattern.find('*');
            if (star == std::string::npos)
                return fail_at(line.at,
                               fmt::format("iChannel{} is a cube map, but its path has no {{}} "
                                           "where the names of the faces go",
                                           channel));
            pattern.replace(star, 1, "{}");
        }
        const std::size_t at = pattern.find("{}");
        std::vector<std::string> fewest_missing;
        for (const auto& names : cube_face_names) {
            CubeMap cube;
            std::vector<std::string> missing;
            for (std::size_t face = 0; face < names.size(); ++face) {
                std::string path = pattern;
                path.replace(at, 2, names[face]);
                auto found = first_existing(candidate_paths(path, line.holder_folder, roots_));
                if (found)
                    cube.faces[face] = Texture{*found, shown_path(*found)};
                else
                    missing.push_back(shown_written(path));
            }
            if (missing.empty())
                return cube;
            if (fewest_missing.empty() || missing.size() < fewest_missing.size())
                fewest_missing = std::move(missing);
        }
        warn(line.at, "cube maps not found",
             fmt::format("iChannel{}: cube map \"{}\": no set of six faces is found ({} not "
                         "found): reading the built-in cube instead",
                         channel, shown_written(pattern), fmt::join(fewest_missing, ", ")));
        return BuiltinCube{};
    }

    // `input` made to read the sound the desktop plays in place of the sound file `path`, with a
    // note saying so.
    // Without options of its own the channel is sampled as Shadertoy samples its sound texture:
    // linear and clamped.
    Input sound_input(Input input, const ChannelLine& line, std::size_t channel,
                      const std::string& path, bool has_options) {
        input.source = Sound{SoundDevice::Output};
        if (!has_options)
            input.sampler.wrap = Wrap::Clamp;
        project_.notes.push_back(
            fmt::format("{}: iChannel{} names the sound file {}, which is not played: it reads "
                        "the sound the desktop plays",
                        where(line.at), channel, shown_written(path)));
        return input;
    }

    // What channel `channel` of the pass drafts_[pass] reads.
    Result<Input> resolve_channel(std::size_t pass, std::size_t channel) {
        const ChannelLine line = *drafts_[pass].channel_lines[channel];
        const auto& options = drafts_[pass].samplers[channel];
        Input input{
            .source = Black{}, .sampler = options.value_or(Sampler{}), .declared_at = line.at};
        input.sampler.flip = false;
        auto path = local_path(line.written);
        if (!path)
            return fail_at(line.at, path.error().message());
        if (*path == "self") {
            input.source = PassOutput{pass};
            return input;
        }
        if (path->empty())
            return fail_at(line.at, fmt::format("#iChannel{} names no file", channel));
        if (drafts_[pass].cube[channel]) {
            auto cube = find_cube(*path, line, channel);
            if (!cube)
                return std::unexpected(std::move(cube.error()));
            input.source = std::move(*cube);
            return input;
        }
        // A sound file is never read, nor looked for: the channel reads what the desktop plays.
        if (file_kind(fs::path(*path)) == FileKind::Audio)
            return sound_input(std::move(input), line, channel, *path, options.has_value());
        auto found = find(*path, line.holder_folder, line.at);
        if (!found)
            return std::unexpected(std::move(found.error()));
        const std::string shown = shown_path(*found);
        switch (file_kind(*found)) {
            case FileKind::Image:
                input.source = Texture{*found, shown};
                input.sampler.flip = flipped_on_load(*found);
                return input;
            case FileKind::Audio:
                return sound_input(std::move(input), line, channel, *path, options.has_value());
            case FileKind::Video:
                warn(line.at, "videos",
                     fmt::format("iChannel{} reads the video {}, and duskloom plays no "
                                 "video: it reads black",
                                 channel, shown));
                return input;
            case FileKind::Shader:
                break;
        }
        if (file_identity(*found) == drafts_[pass].identity) {
            input.source = PassOutput{pass};
            return input;
        }
        auto other = load_pass(*found, shown, line.at);
        if (!other)
            return std::unexpected(std::move(other.error()));
        input.source = PassOutput{*other};
        return input;
    }

    fs::path main_;
    std::vector<fs::path> roots_;
    Project project_;
    Warnings warnings_;
    // Files and passes stay where they are while more are added.
    std::deque<SourceFile> files_;
    std::map<std::string, std::size_t> file_index_;
    std::deque<Draft> drafts_;
    std::map<std::string, std::size_t> pass_id_;
    std::vector<std::size_t> order_;
};

}  // namespace

bool has_directives(std::string_view text) {
    CommentState state;
    for (std::string_view line : shader::text::split_lines(text)) {
        auto directive = read_directive(line, state);
        if (!directive || *directive)
            return true;
    }
    return false;
}

Result<Project> load_directives(const fs::path& main_file) {
    return Loader(main_file).run();
}

}  // namespace duskloom::project
