#include "shader/adapt.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "shader/shader.hpp"
#include "shader/text.hpp"

namespace duskloom::shader {

using text::contains;
using text::trim;

const std::string_view glsl_prelude =
    "#version 450\n"
    "\n"
    "layout(location = 0) in vec2 v_uv;\n"
    "layout(location = 0) out vec4 out_color;\n"
    "\n"
    "layout(set = 0, binding = 0) uniform Uniforms {\n"
    "    float time;\n"
    "    float _pad;\n"
    "    vec2 resolution;\n"
    "    vec2 mouse;\n"
    "};\n"
    "\n";

const std::string_view user_begin_marker = "\n// --- user shader ---\n";
const std::string_view user_end_marker = "\n// --- end user shader ---\n";

const std::string_view generated_main =
    "void main() {\n"
    "    vec2 fc = vec2(gl_FragCoord.x, resolution.y - gl_FragCoord.y);\n"
    "    out_color = mainImage(fc);\n"
    "}\n";

std::string remove_gl_es_blocks(std::string_view source) {
    std::vector<std::string_view> kept;
    bool removing = false;
    long nesting = 0;
    for (auto line : text::split_lines(source)) {
        auto trimmed = trim(line);
        if (!removing && trimmed == "#ifdef GL_ES") {
            removing = true;
            nesting = 1;
        } else if (removing) {
            if (trimmed.starts_with("#ifdef") || trimmed.starts_with("#ifndef")) {
                ++nesting;
            } else if (trimmed == "#endif") {
                --nesting;
                if (nesting == 0)
                    removing = false;
            }
        } else if (!(trimmed.starts_with("precision ") && trimmed.ends_with(";"))) {
            kept.push_back(line);
        }
    }
    return text::join_terminated(kept);
}

std::string strip_uniform(std::string_view source, std::string_view type, std::string_view name) {
    std::vector<std::string_view> lines = text::split_lines(source);
    for (auto& line : lines) {
        auto trimmed = trim(line);
        if (trimmed.starts_with("uniform") && contains(trimmed, type) && contains(trimmed, name))
            line = std::string_view();
    }
    return text::join_lines(lines);
}

namespace {

std::string replace_all(std::string_view source, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t found = source.find(from, pos);
        if (found == std::string_view::npos)
            break;
        out.append(source.substr(pos, found - pos));
        out.append(to);
        pos = found + from.size();
    }
    out.append(source.substr(pos));
    return out;
}

// The names an entry signature gives its colour output and its coordinate input.
struct EntryNames {
    std::string colour;
    std::string coordinate;
};

// Reads the names from the text of a (possibly multi-line) signature, or nothing when it
// does not look like an entry function with an out vec4 parameter.
std::optional<EntryNames> parse_signature(std::string_view signature) {
    std::size_t open = signature.find('(');
    std::size_t close = signature.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    std::string_view parameters = signature.substr(open + 1, close - open - 1);
    std::optional<std::string_view> colour;
    std::optional<std::string_view> coordinate;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = parameters.find(',', start);
        auto piece = parameters.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        auto w = text::words(piece);
        if (w.size() >= 3 && w[0] == "out" && w[1] == "vec4")
            colour = w[2];
        else if (w.size() == 3 && w[0] == "in" && w[1] == "vec2")
            coordinate = w[2];
        else if (w.size() == 2 && w[0] == "vec2")
            coordinate = w[1];
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (!colour)
        return std::nullopt;
    return EntryNames{std::string(*colour), std::string(coordinate.value_or("fragCoord"))};
}

bool is_entry_signature(std::string_view line) {
    auto trimmed = trim(line);
    return contains(trimmed, "mainImage") && contains(trimmed, "out vec4") &&
           !trimmed.ends_with(";");
}

// How many lines a signature may span before its opening brace must have appeared.
constexpr std::size_t max_signature_lines = 11;

}  // namespace

std::string rewrite_plain(std::string_view source) {
    std::string out = replace_all(source, "gl_FragColor", "out_color");
    return replace_all(out, "gl_FragCoord.xy",
                       "vec2(gl_FragCoord.x, resolution.y - gl_FragCoord.y)");
}

std::string rewrite_entry(std::string_view source) {
    const std::vector<std::string_view> lines = text::split_lines(source);
    const std::size_t n = lines.size();
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < n) {
        if (!is_entry_signature(lines[i])) {
            out.emplace_back(lines[i]);
            ++i;
            continue;
        }

        // Gather the signature up to the line with its opening brace.
        std::string signature;
        std::size_t e = n;
        for (std::size_t j = i; j < n; ++j) {
            if (j > i)
                signature.push_back(' ');
            signature.append(trim(lines[j]));
            if (contains(lines[j], "{")) {
                e = j;
                break;
            }
            if (j - i + 1 == max_signature_lines) {
                e = i + max_signature_lines;
                break;
            }
        }

        auto names = parse_signature(signature);
        if (!names) {
            out.emplace_back(lines[i]);
            ++i;
            continue;
        }
        out.push_back(fmt::format("vec4 mainImage(vec2 {}) {{", names->coordinate));
        out.push_back(fmt::format("    vec4 {};", names->colour));

        // The body runs until its braces close the signature's opening brace.
        std::size_t k = e + 1;
        std::size_t body_begin = k;
        long balance = 1;
        while (k < n) {
            balance += text::brace_balance(lines[k]);
            ++k;
            if (balance <= 0)
                break;
        }
        for (std::size_t b = body_begin; b < k; ++b) {
            if (b + 1 == k)
                out.push_back(fmt::format("    return {};", names->colour));
            out.emplace_back(lines[b]);
        }
        i = k;
    }

    std::string joined;
    for (std::size_t l = 0; l < out.size(); ++l) {
        if (l > 0)
            joined.push_back('\n');
        joined.append(out[l]);
    }
    return joined;
}

std::string remove_prototypes(std::string_view source) {
    std::vector<std::string_view> kept;
    long balance = 0;
    for (auto line : text::split_lines(source)) {
        auto trimmed = trim(line);
        bool prototype = false;
        if (balance == 0 && trimmed.ends_with(");") && !contains(trimmed, "{") &&
            !contains(trimmed, "=")) {
            std::size_t open = trimmed.find('(');
            prototype =
                open != std::string_view::npos && text::words(trimmed.substr(0, open)).size() >= 2;
        }
        if (!prototype)
            kept.push_back(line);
        balance += text::brace_balance(line);
    }
    return text::join_terminated(kept);
}

std::string remove_main(std::string_view source) {
    std::vector<std::string_view> kept;
    bool removing = false;
    bool seen_open = false;
    long balance = 0;
    for (auto line : text::split_lines(source)) {
        bool has_open = contains(line, "{");
        if (!removing) {
            auto trimmed = trim(line);
            if (trimmed.starts_with("void main") && contains(trimmed, "(")) {
                balance = text::brace_balance(line);
                seen_open = has_open;
                removing = !has_open || balance > 0;
            } else {
                kept.push_back(line);
            }
            continue;
        }
        balance += text::brace_balance(line);
        if (has_open) {
            seen_open = true;
            removing = balance > 0;
        } else if (seen_open && balance <= 0) {
            removing = false;
        }
    }
    return text::join_terminated(kept);
}

std::string adapt_glsl(std::string_view source) {
    std::string body = remove_gl_es_blocks(source);
    body = strip_uniform(body, "float", "time");
    body = strip_uniform(body, "vec2", "resolution");
    body = strip_uniform(body, "vec2", "mouse");

    std::string out(glsl_prelude);
    out.append(user_begin_marker);
    if (!contains(source, "mainImage")) {
        out.append(rewrite_plain(body));
        out.append(user_end_marker);
        return out;
    }
    out.append(remove_main(remove_prototypes(rewrite_entry(body))));
    out.append(user_end_marker);
    out.push_back('\n');
    out.append(generated_main);
    return out;
}

}  // namespace duskloom::shader
