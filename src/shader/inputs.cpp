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

// The shader's text, its tokens and its outline.
struct Parsed {
    std::string_view source;
    std::vector<Token> tokens;
    GlslOutline outline;

    std::string_view text_of(std::size_t token) const { return tokens[token].text(source); }
    bool is(std::size_t token, std::string_view what) const {
        return token < tokens.size() && text_of(token) == what;
    }
};

// What the shader names itself: its globals (uniforms and glslsandbox's varying aside), its
// functions and its macros, and where each name is first used.
struct OwnNames {
    std::set<std::string_view> globals;
    std::set<std::string_view> macros;
    // Offsets of the first mentions that neither declare a name nor access a member.
    std::map<std::string_view, std::size_t> first_use;

    bool defined(std::string_view name) const {
        return globals.contains(name) || macros.contains(name);
    }
    bool used(std::string_view name) const { return first_use.contains(name); }
};

OwnNames own_names(const Parsed& parsed) {
    OwnNames names;
    std::set<std::size_t> naming;  // tokens that name what they declare
    for (const auto& declaration : parsed.outline.declarations) {
        const bool input = declaration.has_qualifier("uniform") ||
                           declaration.has_qualifier("varying") || declaration.has_qualifier("in");
        for (const auto& declarator : declaration.declarators) {
            naming.insert(declarator.name);
            if (!input)
                names.globals.insert(parsed.text_of(declarator.name));
        }
    }
    for (auto token : parsed.outline.functions) {
        naming.insert(token);
        names.globals.insert(parsed.text_of(token));
    }
    for (auto token : parsed.outline.macros) {
        naming.insert(token);
        names.macros.insert(parsed.text_of(token));
    }
    const auto& tokens = parsed.tokens;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != TokenKind::Identifier || naming.contains(i) ||
            (i > 0 && parsed.is(i - 1, ".")))
            continue;
        names.first_use.try_emplace(parsed.text_of(i), tokens[i].offset);
    }
    return names;
}

// What the shader reads of what the program provides, and the edits that take out its own
// declarations of those inputs.
struct Reads {
    std::set<std::string_view> wanted;  // inputs to provide
    std::uint32_t channels = 0;  // bit N: the shader reads iChannelN, which the program binds
    bool backbuffer = false;     // it reads glslsandbox's previous frame
    std::optional<std::pair<std::size_t, std::string_view>> texture;  // first texture read
    std::vector<Edit> edits;
};

// The inputs the shader reads without declaring them.
void undeclared_reads(const OwnNames& names, Reads& reads) {
    for (auto name : channel_names) {
        if (!names.defined(name) && names.used(name))
            reads.channels |= 1u << *channel_number(name);
    }
    for (const auto& input : shadertoy_inputs) {
        if (!names.defined(input.name) && names.used(input.name))
            reads.wanted.insert(input.name);
    }
    for (std::string_view name : {"surfacePosition", "surfaceSize"}) {
        if (!names.defined(name) && names.used(name))
            reads.wanted.insert(name);
    }
}

// Whether the declarator `name` of an input declaration goes, noting what it reads.
bool drops_input(const Declaration& declaration, std::string_view name, const OwnNames& names,
                 Reads& reads) {
    const bool uniform = declaration.has_qualifier("uniform");
    const bool varying = declaration.has_qualifier("varying") || declaration.has_qualifier("in");
    if (uniform && is_opaque_type(declaration.type)) {
        // The channels are the program's to declare, at their bindings, and so is
        // glslsandbox's previous frame.
        if (const auto channel = channel_number(name); channel && names.used(name)) {
            reads.channels |= 1u << *channel;
        } else if (name == "backbuffer" && names.used(name) && declaration.type == "sampler2D") {
            reads.backbuffer = true;
        } else {
            const auto use = names.first_use.find(name);
            if (use != names.first_use.end() &&
                (!reads.texture || use->second < reads.texture->first))
                reads.texture = std::pair{use->second, name};
        }
        return true;
    }
    if (uniform && (is_shadertoy_name(name) || name == "surfaceSize" || is_program_uniform(name))) {
        const bool drop = !names.defined(name);
        if (drop && !is_program_uniform(name))
            reads.wanted.insert(name);
        return drop;
    }
    if (varying && name == "surfacePosition") {
        const bool drop = !names.defined(name);
        if (drop)
            reads.wanted.insert(name);
        return drop;
    }
    // Another varying: WebGL lets a shader declare one that nothing feeds as long as it is not
    // read.
    if (declaration.has_qualifier("varying"))
        return !names.used(name);
    return false;
}

// The shader's own declarations of inputs we provide, and of textures nobody reads, go.
void drop_input_declarations(const Parsed& parsed, const OwnNames& names, Reads& reads) {
    const auto& tokens = parsed.tokens;
    for (const auto& declaration : parsed.outline.declarations) {
        if (!declaration.has_qualifier("uniform") && !declaration.has_qualifier("varying") &&
            !declaration.has_qualifier("in"))
            continue;
        std::vector<const Declarator*> kept;
        for (const auto& declarator : declaration.declarators)
            if (!drops_input(declaration, parsed.text_of(declarator.name), names, reads))
                kept.push_back(&declarator);
        if (kept.size() == declaration.declarators.size())
            continue;
        const std::size_t begin = tokens[declaration.first].offset;
        const std::size_t end = tokens[declaration.last].offset + 1;
        std::string replacement;
        if (!kept.empty()) {
            const auto& type_end = tokens[declaration.type_last];
            replacement =
                std::string(parsed.source.substr(begin, type_end.offset + type_end.length - begin));
            for (std::size_t k = 0; k < kept.size(); ++k) {
                const auto& from = tokens[kept[k]->begin];
                const auto& to = tokens[kept[k]->end];
                replacement += k == 0 ? " " : ", ";
                replacement += parsed.source.substr(from.offset, to.offset - from.offset);
                while (replacement.back() == ' ' || replacement.back() == '\t' ||
                       replacement.back() == '\n' || replacement.back() == '\r')
                    replacement.pop_back();
            }
            replacement += ";";
        }
        reads.edits.push_back({begin, end - begin, std::move(replacement)});
    }
}

// A "#version" of the shader's own would have to come first; ours does.
void drop_version_directives(const Parsed& parsed, std::vector<Edit>& edits) {
    const auto& tokens = parsed.tokens;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const auto directive = tokens[i].directive;
        const bool starts_directive = i == 0 || tokens[i - 1].directive != directive;
        if (directive == 0 || !starts_directive || tokens[i].offset < glsl_prelude.size() ||
            !parsed.is(i, "#") || !parsed.is(i + 1, "version") ||
            tokens[i + 1].directive != directive)
            continue;
        std::size_t last = i + 1;
        while (last + 1 < tokens.size() && tokens[last + 1].directive == directive)
            ++last;
        const std::size_t end = tokens[last].offset + tokens[last].length;
        edits.push_back({tokens[i].offset, end - tokens[i].offset, ""});
    }
}

// Globals and functions of the shader named like the program's uniforms stay the shader's;
// ours move aside. (A macro of that name is expanded after the prelude and needs nothing.)
std::set<std::string_view> uniforms_to_rename(const OwnNames& names) {
    std::set<std::string_view> renamed;
    for (const auto& uniform : program_uniforms) {
        if (names.globals.contains(uniform.name) && !names.macros.contains(uniform.name))
            renamed.insert(uniform.name);
    }
    return renamed;
}

// Our declarations of what the shader reads, which follow the prelude; fills in `interface`.
std::string our_declarations(const Parsed& parsed, const Reads& reads,
                             const std::set<std::string_view>& renamed,
                             const ChannelTypes& channel_types, Interface& interface) {
    interface.channels = reads.channels | (reads.backbuffer ? 1u << backbuffer_channel : 0u);
    for (std::uint32_t channel = 0; channel < max_channels; ++channel)
        if ((reads.channels & (1u << channel)) != 0)
            interface.channel_types[channel] = channel_types[channel];
    interface.backbuffer = reads.backbuffer;
    std::vector<std::string_view> shadertoy_names;
    for (const auto& input : shadertoy_inputs) {
        if (reads.wanted.contains(input.name)) {
            shadertoy_names.push_back(input.name);
            interface.shadertoy_inputs.push_back(input);
        }
    }
    std::string text;
    if (!shadertoy_names.empty())
        text += shadertoy_block_declaration(shadertoy_names);
    for (std::uint32_t channel = 0; channel < max_channels; ++channel) {
        if ((reads.channels & (1u << channel)) != 0)
            text += fmt::format("layout(set = 0, binding = {}) uniform {} {};\n",
                                channel_binding(channel),
                                channel_types[channel] == ChannelType::Cube     ? "samplerCube"
                                : channel_types[channel] == ChannelType::Volume ? "sampler3D"
                                                                                : "sampler2D",
                                channel_names[channel]);
    }
    if (reads.backbuffer)
        text += fmt::format("layout(set = 0, binding = {}) uniform sampler2D backbuffer;\n",
                            channel_binding(backbuffer_channel));
    const std::string resolution =
        renamed.contains("resolution") ? std::string(private_prefix) + "resolution" : "resolution";
    if (reads.wanted.contains("surfacePosition"))
        text += surface_position_declaration(resolution);
    if (reads.wanted.contains("surfaceSize"))
        text += surface_size_declaration(resolution);
    text += es_aliases(parsed.source, parsed.tokens, parsed.outline, glsl_prelude.size());
    if (!text.empty())
        text.push_back('\n');
    return text;
}

}  // namespace

Error texture_error(std::string_view name) {
    return Error(fmt::format("shader reads {}, and duskloom provides no textures", name));
}

Result<CompletedGlsl> complete_inputs(AdaptedGlsl adapted, const ChannelTypes& channel_types) {
    restore_prototypes(adapted);
    Parsed parsed{.source = adapted.text, .tokens = glsl_tokens(adapted.text), .outline = {}};
    parsed.outline = outline_glsl(parsed.source, parsed.tokens);
    const OwnNames names = own_names(parsed);

    Reads reads;
    undeclared_reads(names, reads);
    drop_input_declarations(parsed, names, reads);
    if (reads.texture)
        return std::unexpected(texture_error(reads.texture->second));
    if (reads.backbuffer && (reads.channels & (1u << backbuffer_channel)) != 0)
        return fail(
            "shader reads both backbuffer and iChannel{}, which duskloom binds in the "
            "same place",
            backbuffer_channel);

    std::vector<Edit> edits = std::move(reads.edits);
    drop_version_directives(parsed, edits);
    // Global constants that only WebGL folds become globals set before main.
    for (auto qualifier : unfoldable_constants(parsed.source, parsed.tokens, parsed.outline))
        edits.push_back({parsed.tokens[qualifier].offset, parsed.tokens[qualifier].length, ""});

    CompletedGlsl completed;
    const auto renamed = uniforms_to_rename(names);
    const std::string declarations =
        our_declarations(parsed, reads, renamed, channel_types, completed.interface);
    if (!declarations.empty())
        edits.push_back({glsl_prelude.size(), 0, declarations});

    completed.shader.text =
        rename_program_uniforms(apply(parsed.source, std::move(edits)), renamed);
    completed.shader.lines = std::move(adapted.lines);
    if (!declarations.empty()) {
        const auto prelude_lines =
            static_cast<std::ptrdiff_t>(text::count_line_feeds(glsl_prelude));
        completed.shader.lines.insert(completed.shader.lines.begin() + prelude_lines,
                                      text::count_line_feeds(declarations), text::generated_line);
    }
    return completed;
}

}  // namespace duskloom::shader
