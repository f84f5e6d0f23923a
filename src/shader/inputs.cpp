#include "shader/inputs.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shader/const_globals.hpp"
#include "shader/es_compat.hpp"
#include "shader/glsl_outline.hpp"
#include "shader/glsl_tokens.hpp"
#include "shader/shadertoy_inputs.hpp"

namespace duskloom::shader {
namespace {

constexpr std::array<std::string_view, max_channels> channel_names = {
    "iChannel0", "iChannel1", "iChannel2", "iChannel3", "iChannel4",
    "iChannel5", "iChannel6", "iChannel7", "iChannel8", "iChannel9"};

std::optional<std::uint32_t> channel_number(std::string_view name) {
    const auto at = std::find(channel_names.begin(), channel_names.end(), name);
    if (at == channel_names.end())
        return std::nullopt;
    return static_cast<std::uint32_t>(at - channel_names.begin());
}

// glslsandbox's view of the surface at its default zoom and pan: the surface spans one unit
// of height centred on the origin, and as many units of width as the aspect ratio gives.
std::string surface_position_declaration(std::string_view resolution) {
    return fmt::format("vec2 surfacePosition = (v_uv - 0.5) * vec2({0}.x / {0}.y, 1.0);\n",
                       resolution);
}
std::string surface_size_declaration(std::string_view resolution) {
    return fmt::format("vec2 surfaceSize = vec2({0}.x / {0}.y, 1.0);\n", resolution);
}

// The members of the prelude's uniform block, which a shader may also name things of its own.
struct ProgramUniform {
    std::string_view name;
    std::string_view declaration;  // the member's line in the prelude
};
constexpr std::array<ProgramUniform, 3> program_uniforms = {{
    {"time", "    float time;\n"},
    {"resolution", "    vec2 resolution;\n"},
    {"mouse", "    vec2 mouse;\n"},
}};
// What a member is called when the shader has a global of the same name.
constexpr std::string_view private_prefix = "duskloom_";
// The flipped coordinate the adaptation writes, in the plain style and in the generated main.
constexpr std::string_view flipped_coordinate =
    "vec2(gl_FragCoord.x, resolution.y - gl_FragCoord.y)";

bool is_program_uniform(std::string_view name) {
    return std::any_of(program_uniforms.begin(), program_uniforms.end(),
                       [&](const ProgramUniform& uniform) { return uniform.name == name; });
}

// Gives the program's uniforms that the shader also defines a private name, in the prelude
// and where the adaptation reads them. No line feed moves.
std::string rename_program_uniforms(std::string text, const std::set<std::string_view>& names) {
    for (const auto& uniform : program_uniforms) {
        if (!names.contains(uniform.name))
            continue;
        const auto at = text.find(uniform.declaration);
        if (at < glsl_prelude.size()) {
            const auto renamed =
                text::replace_all(uniform.declaration, uniform.name,
                                  std::string(private_prefix) + std::string(uniform.name));
            text.replace(at, uniform.declaration.size(), renamed);
        }
        if (uniform.name == "resolution")
            text = text::replace_all(text, flipped_coordinate,
                                     text::replace_all(flipped_coordinate, "resolution",
                                                       std::string(private_prefix) + "resolution"));
    }
    return text;
}

// Puts back the lines the entry style dropped as prototypes, where they stood in the file:
// forward declarations, macros that end in ");" and statements after a brace in a comment.
// Only prototypes of mainImage, whose signature the adaptation changed, stay out.
void restore_prototypes(AdaptedGlsl& adapted) {
    const auto lines = text::split_lines(adapted.text);
    // The user section: after the prelude and the opening marker, before the closing one.
    const std::size_t begin =
        text::count_line_feeds(glsl_prelude) + text::count_line_feeds(user_begin_marker);
    std::size_t end = lines.size();
    while (end > begin && lines[end - 1] != text::trim(user_end_marker))
        --end;
    if (end <= begin)
        return;
    --end;  // the closing marker's line
    // Offsets of the starts of lines.
    std::vector<std::size_t> starts = {0};
    for (std::size_t at = adapted.text.find('\n'); at != std::string::npos;
         at = adapted.text.find('\n', at + 1))
        starts.push_back(at + 1);
    struct Insertion {
        std::size_t line;
        const text::MappedLine* restored;
    };
    std::vector<Insertion> insertions;
    for (const auto& prototype : adapted.prototypes) {
        if (text::contains(prototype.text, "mainImage"))
            continue;
        // Before the first line that came later in the file, else at the section's end (before
        // the empty line that precedes the closing marker).
        std::size_t at = std::max(begin, end - 1);
        for (std::size_t i = begin; i < end; ++i) {
            const auto origin = adapted.lines[i];
            if (origin != text::generated_line && origin > prototype.origin) {
                at = i;
                break;
            }
        }
        insertions.push_back({at, &prototype});
    }
    // From the last, so that earlier positions stay valid and equal ones keep the file's order.
    for (auto it = insertions.rbegin(); it != insertions.rend(); ++it) {
        adapted.text.insert(starts[it->line], it->restored->text + "\n");
        adapted.lines.insert(adapted.lines.begin() + static_cast<std::ptrdiff_t>(it->line),
                             it->restored->origin);
    }
    adapted.prototypes.clear();
}

bool is_shadertoy_name(std::string_view name) {
    return std::any_of(shadertoy_inputs.begin(), shadertoy_inputs.end(),
                       [&](const ShadertoyInput& input) { return input.name == name; });
}

// Samplers, textures and images: uniforms that need a texture bound.
bool is_opaque_type(std::string_view type) {
    if (type.starts_with("i") || type.starts_with("u"))
        type.remove_prefix(1);
    return type.starts_with("sampler") || type.starts_with("texture") ||
           type.starts_with("image") || type.starts_with("subpassInput");
}

// A replacement of the text [offset, offset + length).
struct Edit {
    std::size_t offset;
    std::size_t length;
    std::string replacement;
};

// Applies the edits; of two that overlap, the one that starts first wins. An edit that
// replaces text adds the line feeds it removes after its replacement, so that no line moves.
std::string apply(std::string_view source, std::vector<Edit> edits) {
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
    std::string out;
    std::size_t pos = 0;
    for (const auto& edit : edits) {
        if (edit.offset < pos)
            continue;
        out.append(source.substr(pos, edit.offset - pos));
        out.append(edit.replacement);
        const auto removed = text::count_line_feeds(source.substr(edit.offset, edit.length));
        const auto added = text::count_line_feeds(edit.replacement);
        if (removed > added)
            out.append(removed - added, '\n');
        pos = edit.offset + edit.length;
    }
    out.append(source.substr(pos));
    return out;
}

}  // namespace

Error texture_error(std::string_view name) {
    return Error(fmt::format("shader reads {}, and duskloom provides no textures", name));
}

Result<CompletedGlsl> complete_inputs(AdaptedGlsl adapted) {
    restore_prototypes(adapted);
    const std::string_view source = adapted.text;
    const auto tokens = glsl_tokens(source);
    const auto outline = outline_glsl(source, tokens);
    auto text_of = [&](std::size_t token) { return tokens[token].text(source); };
    auto is = [&](std::size_t token, std::string_view what) {
        return token < tokens.size() && text_of(token) == what;
    };

    // What the shader names itself: its globals (uniforms and glslsandbox's varying aside),
    // its functions and its macros.
    std::set<std::string_view> globals;
    std::set<std::string_view> macros;
    std::set<std::size_t> naming;  // tokens that name what they declare
    for (const auto& declaration : outline.declarations) {
        const bool input = declaration.has_qualifier("uniform") ||
                           declaration.has_qualifier("varying") || declaration.has_qualifier("in");
        for (const auto& declarator : declaration.declarators) {
            naming.insert(declarator.name);
            if (!input)
                globals.insert(text_of(declarator.name));
        }
    }
    for (auto token : outline.functions) {
        naming.insert(token);
        globals.insert(text_of(token));
    }
    for (auto token : outline.macros) {
        naming.insert(token);
        macros.insert(text_of(token));
    }
    auto defined = [&](std::string_view name) {
        return globals.contains(name) || macros.contains(name);
    };

    // Where each name is first used: mentions that neither declare it nor access a member.
    std::map<std::string_view, std::size_t> first_use;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != TokenKind::Identifier || naming.contains(i) ||
            (i > 0 && is(i - 1, ".")))
            continue;
        first_use.try_emplace(text_of(i), tokens[i].offset);
    }

    std::set<std::string_view> wanted;  // inputs to provide
    std::vector<Edit> edits;
    std::optional<std::pair<std::size_t, std::string_view>> texture;  // first texture read
    auto note_texture = [&](std::string_view name) {
        auto use = first_use.find(name);
        if (use != first_use.end() && (!texture || use->second < texture->first))
            texture = std::pair{use->second, name};
    };
    std::uint32_t channels = 0;  // bit N: the shader reads iChannelN, which the program binds
    bool backbuffer = false;     // it reads glslsandbox's previous frame
    for (auto name : channel_names) {
        if (!defined(name) && first_use.contains(name))
            channels |= 1u << *channel_number(name);
    }
    for (const auto& input : shadertoy_inputs) {
        if (!defined(input.name) && first_use.contains(input.name))
            wanted.insert(input.name);
    }
    for (std::string_view name : {"surfacePosition", "surfaceSize"}) {
        if (!defined(name) && first_use.contains(name))
            wanted.insert(name);
    }

    // The shader's own declarations of inputs we provide, and of textures nobody reads, go.
    for (const auto& declaration : outline.declarations) {
        const bool uniform = declaration.has_qualifier("uniform");
        const bool varying =
            declaration.has_qualifier("varying") || declaration.has_qualifier("in");
        if (!uniform && !varying)
            continue;
        std::vector<const Declarator*> kept;
        for (const auto& declarator : declaration.declarators) {
            const auto name = text_of(declarator.name);
            bool drop = false;
            if (uniform && is_opaque_type(declaration.type)) {
                // The channels are the program's to declare, at their bindings, and so is
                // glslsandbox's previous frame.
                if (const auto channel = channel_number(name); channel && first_use.contains(name))
                    channels |= 1u << *channel;
                else if (name == "backbuffer" && first_use.contains(name) &&
                         declaration.type == "sampler2D")
                    backbuffer = true;
                else
                    note_texture(name);
                drop = true;
            } else if (uniform && (is_shadertoy_name(name) || name == "surfaceSize" ||
                                   is_program_uniform(name))) {
                drop = !defined(name);
                if (drop && !is_program_uniform(name))
                    wanted.insert(name);
            } else if (varying && name == "surfacePosition") {
                drop = !defined(name);
                if (drop)
                    wanted.insert(name);
            } else if (declaration.has_qualifier("varying")) {
                // Another varying: WebGL lets a shader declare one that nothing feeds as long
                // as it is not read.
                drop = !first_use.contains(name);
            }
            if (!drop)
                kept.push_back(&declarator);
        }
        if (kept.size() == declaration.declarators.size())
            continue;
        const std::size_t begin = tokens[declaration.first].offset;
        const std::size_t end = tokens[declaration.last].offset + 1;
        std::string replacement;
        if (!kept.empty()) {
            const auto& type_end = tokens[declaration.type_last];
            replacement =
                std::string(source.substr(begin, type_end.offset + type_end.length - begin));
            for (std::size_t k = 0; k < kept.size(); ++k) {
                const auto& from = tokens[kept[k]->begin];
                const auto& to = tokens[kept[k]->end];
                replacement += k == 0 ? " " : ", ";
                replacement += source.substr(from.offset, to.offset - from.offset);
                while (replacement.back() == ' ' || replacement.back() == '\t' ||
                       replacement.back() == '\n' || replacement.back() == '\r')
                    replacement.pop_back();
            }
            replacement += ";";
        }
        edits.push_back({begin, end - begin, std::move(replacement)});
    }
    if (texture)
        return std::unexpected(texture_error(texture->second));
    if (backbuffer && (channels & (1u << backbuffer_channel)) != 0)
        return fail(
            "shader reads both backbuffer and iChannel{}, which duskloom binds in the "
            "same place",
            backbuffer_channel);

    // A "#version" of the shader's own would have to come first; ours does.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const auto directive = tokens[i].directive;
        const bool starts_directive = i == 0 || tokens[i - 1].directive != directive;
        if (directive == 0 || !starts_directive || tokens[i].offset < glsl_prelude.size() ||
            !is(i, "#") || !is(i + 1, "version") || tokens[i + 1].directive != directive)
            continue;
        std::size_t last = i + 1;
        while (last + 1 < tokens.size() && tokens[last + 1].directive == directive)
            ++last;
        const std::size_t end = tokens[last].offset + tokens[last].length;
        edits.push_back({tokens[i].offset, end - tokens[i].offset, ""});
    }

    // Global constants that only WebGL folds become globals set before main.
    for (auto qualifier : unfoldable_constants(source, tokens, outline))
        edits.push_back({tokens[qualifier].offset, tokens[qualifier].length, ""});

    // Our declarations follow the prelude.
    CompletedGlsl completed;
    completed.interface.channels = channels | (backbuffer ? 1u << backbuffer_channel : 0u);
    completed.interface.backbuffer = backbuffer;
    std::vector<std::string_view> shadertoy_names;
    for (const auto& input : shadertoy_inputs) {
        if (wanted.contains(input.name)) {
            shadertoy_names.push_back(input.name);
            completed.interface.shadertoy_inputs.push_back(input);
        }
    }
    std::string declarations_text;
    if (!shadertoy_names.empty())
        declarations_text += shadertoy_block_declaration(shadertoy_names);
    for (std::uint32_t channel = 0; channel < max_channels; ++channel) {
        if ((channels & (1u << channel)) != 0)
            declarations_text +=
                fmt::format("layout(set = 0, binding = {}) uniform sampler2D {};\n",
                            channel_binding(channel), channel_names[channel]);
    }
    if (backbuffer)
        declarations_text +=
            fmt::format("layout(set = 0, binding = {}) uniform sampler2D backbuffer;\n",
                        channel_binding(backbuffer_channel));
    // Globals and functions of the shader named like the program's uniforms stay the shader's;
    // ours move aside. (A macro of that name is expanded after the prelude and needs nothing.)
    std::set<std::string_view> renamed;
    for (const auto& uniform : program_uniforms) {
        if (globals.contains(uniform.name) && !macros.contains(uniform.name))
            renamed.insert(uniform.name);
    }
    const std::string resolution =
        renamed.contains("resolution") ? std::string(private_prefix) + "resolution" : "resolution";
    if (wanted.contains("surfacePosition"))
        declarations_text += surface_position_declaration(resolution);
    if (wanted.contains("surfaceSize"))
        declarations_text += surface_size_declaration(resolution);
    declarations_text += es_aliases(source, tokens, outline, glsl_prelude.size());
    if (!declarations_text.empty()) {
        declarations_text.push_back('\n');
        edits.push_back({glsl_prelude.size(), 0, declarations_text});
    }

    completed.shader.text = rename_program_uniforms(apply(source, std::move(edits)), renamed);
    completed.shader.lines = std::move(adapted.lines);
    if (!declarations_text.empty()) {
        const auto prelude_lines =
            static_cast<std::ptrdiff_t>(text::count_line_feeds(glsl_prelude));
        completed.shader.lines.insert(completed.shader.lines.begin() + prelude_lines,
                                      text::count_line_feeds(declarations_text),
                                      text::generated_line);
    }
    return completed;
}

}  // namespace duskloom::shader
