#include "shader/inputs.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shader/glsl_tokens.hpp"
#include "shader/shadertoy_inputs.hpp"

namespace duskloom::shader {
namespace {

constexpr std::array<std::string_view, 4> channel_names = {"iChannel0", "iChannel1", "iChannel2",
                                                           "iChannel3"};

// glslsandbox's view of the surface at its default zoom and pan: the surface spans one unit
// of height centred on the origin, and as many units of width as the aspect ratio gives.
constexpr std::string_view surface_position_declaration =
    "vec2 surfacePosition = (v_uv - 0.5) * vec2(resolution.x / resolution.y, 1.0);\n";
constexpr std::string_view surface_size_declaration =
    "vec2 surfaceSize = vec2(resolution.x / resolution.y, 1.0);\n";

bool is_shadertoy_name(std::string_view name) {
    return std::any_of(shadertoy_inputs.begin(), shadertoy_inputs.end(),
                       [&](const ShadertoyInput& input) { return input.name == name; });
}

bool is_channel_name(std::string_view name) {
    return std::find(channel_names.begin(), channel_names.end(), name) != channel_names.end();
}

// Samplers, textures and images: uniforms that need a texture bound.
bool is_opaque_type(std::string_view type) {
    if (type.starts_with("i") || type.starts_with("u"))
        type.remove_prefix(1);
    return type.starts_with("sampler") || type.starts_with("texture") ||
           type.starts_with("image") || type.starts_with("subpassInput");
}

// One name of a declaration and the tokens [begin, end) that declare it (array size and
// initializer included).
struct Declarator {
    std::size_t name;
    std::size_t begin;
    std::size_t end;
};

// A top-level declaration statement such as "uniform highp float a, b[2] = ...;".
struct Declaration {
    std::size_t first;      // its first token
    std::size_t last;       // its ";"
    std::size_t type_last;  // the last token of its type
    std::vector<std::string_view> qualifiers;
    std::string_view type;
    std::vector<Declarator> declarators;

    bool has_qualifier(std::string_view word) const {
        return std::find(qualifiers.begin(), qualifiers.end(), word) != qualifiers.end();
    }
};

class Scanner {
  public:
    Scanner(std::string_view source, const std::vector<Token>& tokens)
        : source_(source), tokens_(tokens) {}

    std::string_view text(std::size_t token) const { return tokens_[token].text(source_); }
    bool is(std::size_t token, std::string_view what) const {
        return token < tokens_.size() && text(token) == what;
    }
    bool is_identifier(std::size_t token) const {
        return token < tokens_.size() && tokens_[token].kind == TokenKind::Identifier;
    }

    // The top-level declaration statements: outside every brace, parenthesis and directive.
    std::vector<Declaration> declarations() const {
        std::vector<Declaration> found;
        std::vector<std::size_t> statement;
        long braces = 0;
        long parens = 0;
        bool assigned = false;  // the statement has an "=" (braces may hold its initializer)
        bool body = false;      // the statement opened a function, struct or block body
        for (std::size_t i = 0; i < tokens_.size(); ++i) {
            if (tokens_[i].directive != 0)
                continue;
            const auto t = text(i);
            if (braces == 0)
                statement.push_back(i);
            if (t == "{") {
                if (braces == 0 && !assigned)
                    body = true;
                ++braces;
            } else if (t == "}") {
                braces = std::max(0L, braces - 1);
                if (braces == 0 && body) {
                    body = false;
                    assigned = false;
                    statement.clear();
                }
            } else if (t == "(") {
                ++parens;
            } else if (t == ")") {
                parens = std::max(0L, parens - 1);
            } else if (t == "=" && braces == 0 && parens == 0) {
                assigned = true;
            } else if (t == ";" && braces == 0) {
                if (!body) {
                    if (auto declaration = parse(statement))
                        found.push_back(std::move(*declaration));
                }
                statement.clear();
                assigned = false;
                parens = 0;
            }
        }
        return found;
    }

  private:
    // The index in `statement` of the token closing the bracket opened at `k`.
    std::optional<std::size_t> closing(const std::vector<std::size_t>& statement, std::size_t k,
                                       std::string_view open, std::string_view close) const {
        long depth = 0;
        for (; k < statement.size(); ++k) {
            if (is(statement[k], open))
                ++depth;
            else if (is(statement[k], close) && --depth == 0)
                return k;
        }
        return std::nullopt;
    }

    std::optional<Declaration> parse(const std::vector<std::size_t>& statement) const {
        std::vector<std::size_t> words;
        std::size_t k = 0;
        while (k < statement.size()) {
            if (is(statement[k], "layout") && k + 1 < statement.size() &&
                is(statement[k + 1], "(")) {
                auto end = closing(statement, k + 1, "(", ")");
                if (!end)
                    return std::nullopt;
                k = *end + 1;
            } else if (is_identifier(statement[k])) {
                words.push_back(k++);
            } else {
                break;
            }
        }
        if (k >= statement.size() || words.empty())
            return std::nullopt;

        Declaration declaration;
        declaration.first = statement.front();
        declaration.last = statement.back();
        std::size_t name;  // index in `statement` of the first declared name
        const auto next = text(statement[k]);
        const auto array_end = next == "[" ? closing(statement, k, "[", "]") : std::nullopt;
        if (array_end && *array_end + 1 < statement.size() &&
            is_identifier(statement[*array_end + 1])) {
            // An array type: "float[4] name".
            name = *array_end + 1;
        } else if (words.size() >= 2 &&
                   (next == ";" || next == "," || next == "=" || next == "[")) {
            name = words.back();
            words.pop_back();
        } else {
            return std::nullopt;
        }
        declaration.type_last = statement[name - 1];
        declaration.type = text(statement[words.back()]);
        words.pop_back();
        for (auto w : words)
            declaration.qualifiers.push_back(text(statement[w]));

        // The declarators, separated by commas outside brackets.
        std::size_t begin = name;
        long depth = 0;
        for (std::size_t j = name; j < statement.size(); ++j) {
            const auto t = text(statement[j]);
            if (t == "(" || t == "[" || t == "{") {
                ++depth;
            } else if (t == ")" || t == "]" || t == "}") {
                --depth;
            } else if (depth == 0 && (t == "," || t == ";")) {
                if (!is_identifier(statement[begin]))
                    return std::nullopt;
                declaration.declarators.push_back(
                    {statement[begin], statement[begin], statement[j]});
                begin = j + 1;
            }
        }
        return declaration;
    }

    std::string_view source_;
    const std::vector<Token>& tokens_;
};

// A replacement of the text [offset, offset + length).
struct Edit {
    std::size_t offset;
    std::size_t length;
    std::string replacement;
};

std::size_t count_line_feeds(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Applies the edits (which must not overlap). An edit that replaces text adds the line feeds
// it removes after its replacement, so that no line moves.
std::string apply(std::string_view source, std::vector<Edit> edits) {
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
    std::string out;
    std::size_t pos = 0;
    for (const auto& edit : edits) {
        out.append(source.substr(pos, edit.offset - pos));
        out.append(edit.replacement);
        const auto removed = count_line_feeds(source.substr(edit.offset, edit.length));
        const auto added = count_line_feeds(edit.replacement);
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
    const std::string_view source = adapted.text;
    const auto tokens = glsl_tokens(source);
    const Scanner scanner(source, tokens);
    const auto declarations = scanner.declarations();

    // Names the shader defines itself: top-level declarations other than uniforms and
    // glslsandbox's varying, and macros.
    std::set<std::string_view> defined;
    std::set<std::size_t> declaring;  // tokens that name something being declared
    for (const auto& declaration : declarations) {
        const bool input = declaration.has_qualifier("uniform") ||
                           declaration.has_qualifier("varying") || declaration.has_qualifier("in");
        for (const auto& declarator : declaration.declarators) {
            declaring.insert(declarator.name);
            if (!input)
                defined.insert(scanner.text(declarator.name));
        }
    }
    for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
        if (tokens[i].directive != 0 && scanner.is(i, "#") && scanner.is(i + 1, "define") &&
            tokens[i + 2].directive == tokens[i].directive && scanner.is_identifier(i + 2)) {
            defined.insert(scanner.text(i + 2));
            declaring.insert(i + 2);
        }
    }

    // Where each name is used: every other mention that is not a member access.
    std::map<std::string_view, std::size_t> first_use;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != TokenKind::Identifier || declaring.contains(i) ||
            (i > 0 && scanner.is(i - 1, ".")))
            continue;
        first_use.try_emplace(scanner.text(i), tokens[i].offset);
    }

    std::set<std::string_view> wanted;  // inputs to provide
    std::vector<Edit> edits;
    std::optional<std::pair<std::size_t, std::string_view>> texture;  // first texture read
    auto note_texture = [&](std::string_view name) {
        auto use = first_use.find(name);
        if (use != first_use.end() && (!texture || use->second < texture->first))
            texture = std::pair{use->second, name};
    };
    for (auto name : channel_names) {
        if (!defined.contains(name))
            note_texture(name);
    }
    for (const auto& input : shadertoy_inputs) {
        if (!defined.contains(input.name) && first_use.contains(input.name))
            wanted.insert(input.name);
    }
    for (std::string_view name : {"surfacePosition", "surfaceSize"}) {
        if (!defined.contains(name) && first_use.contains(name))
            wanted.insert(name);
    }

    // The shader's own declarations of inputs we provide, and of textures nobody reads, go.
    for (const auto& declaration : declarations) {
        const bool uniform = declaration.has_qualifier("uniform");
        const bool varying =
            declaration.has_qualifier("varying") || declaration.has_qualifier("in");
        if (!uniform && !varying)
            continue;
        std::vector<const Declarator*> kept;
        for (const auto& declarator : declaration.declarators) {
            const auto name = scanner.text(declarator.name);
            bool drop = false;
            if (uniform && is_opaque_type(declaration.type)) {
                note_texture(name);
                drop = true;
            } else if (uniform && (is_shadertoy_name(name) || name == "surfaceSize")) {
                drop = !defined.contains(name);
            } else if (varying && name == "surfacePosition") {
                drop = !defined.contains(name);
            }
            if (drop && !is_channel_name(name) && !is_opaque_type(declaration.type))
                wanted.insert(name);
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

    // Our declarations follow the prelude.
    std::vector<std::string_view> shadertoy_names;
    for (const auto& input : shadertoy_inputs) {
        if (wanted.contains(input.name))
            shadertoy_names.push_back(input.name);
    }
    std::string declarations_text;
    if (!shadertoy_names.empty())
        declarations_text += shadertoy_block_declaration(shadertoy_names);
    if (wanted.contains("surfacePosition"))
        declarations_text += surface_position_declaration;
    if (wanted.contains("surfaceSize"))
        declarations_text += surface_size_declaration;
    if (!declarations_text.empty()) {
        declarations_text.push_back('\n');
        edits.push_back({glsl_prelude.size(), 0, declarations_text});
    }

    CompletedGlsl completed;
    completed.shadertoy_inputs = !shadertoy_names.empty();
    completed.shader.text = apply(source, std::move(edits));
    completed.shader.lines = std::move(adapted.lines);
    if (!declarations_text.empty()) {
        const auto prelude_lines = static_cast<std::ptrdiff_t>(count_line_feeds(glsl_prelude));
        completed.shader.lines.insert(completed.shader.lines.begin() + prelude_lines,
                                      count_line_feeds(declarations_text), text::generated_line);
    }
    return completed;
}

}  // namespace duskloom::shader
