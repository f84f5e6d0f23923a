/*
 * Turns a user's GLSL fragment shader into a complete version 450 shader and keeps the origin of
 * each line. adapt_glsl_mapped removes GL_ES blocks and uniforms the prelude declares, then places
 * the text between two markers after the prelude. Text with its own main, or without mainImage,
 * only has its built-in names replaced. Otherwise mainImage is rewritten to return its colour, or
 * is left with its out parameter when the rewrite gives up, and a generated main that fits the
 * chosen form calls it. The rewriting goes line by line and counts braces instead of parsing.
 */
#include "shader/adapt.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "shader/glsl_tokens.hpp"
#include "shader/shader.hpp"
#include "shader/text.hpp"

namespace duskloom::shader {

using text::contains;
using text::MappedLine;
using text::MappedText;
using text::trim;

// The block has no instance name, so user code reads time, resolution and mouse as plain globals.
// Under std140 rules they lie at byte offsets 0, 8 and 16, with _pad at 4, and the buffer bound
// here must be laid out the same way.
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
// The leading line feed puts the marker on a line of its own even when the user's text does not
// end with one.
const std::string_view user_end_marker = "\n// --- end user shader ---\n";

// Calls the rewritten form of mainImage, which returns its colour. gl_FragCoord counts rows from
// the top here while Shadertoy counts from the bottom, so y is flipped: with a height of 600, the
// top row's 0.5 becomes 599.5.
const std::string_view generated_main =
    "void main() {\n"
    "    vec2 fc = vec2(gl_FragCoord.x, resolution.y - gl_FragCoord.y);\n"
    "    out_color = mainImage(fc);\n"
    "}\n";

// Calls mainImage as the user wrote it, with the colour as an out parameter. It must not be paired
// with a rewritten entry, whose only parameter is the coordinate.
const std::string_view generated_call_main =
    "void main() {\n"
    "    vec2 fc = vec2(gl_FragCoord.x, resolution.y - gl_FragCoord.y);\n"
    "    vec4 duskloom_colour = vec4(0.0);\n"
    "    mainImage(duskloom_colour, fc);\n"
    "    out_color = duskloom_colour;\n"
    "}\n";

// Drops each "#ifdef GL_ES" block together with its two guard lines, and precision statements
// outside such blocks. The lines kept still carry their origins, so messages can point at the
// user's file although the line count has changed.
MappedText remove_gl_es_blocks(const MappedText& source) {
    std::vector<MappedLine> kept;
    bool removing = false;
    long nesting = 0;
    for (auto& line : text::split_mapped_lines(source)) {
        auto trimmed = trim(line.text);
        if (!removing && trimmed == "#ifdef GL_ES") {
            removing = true;
            nesting = 1;
        } else if (removing) {
            if (trimmed.starts_with("#ifdef") || trimmed.starts_with("#ifndef")) {
                // An inner #ifdef raises the count to 2 and its #endif lowers it to 1, so removal
                // goes on until the outer #endif brings it to 0.
                ++nesting;
            } else if (trimmed == "#endif") {
                --nesting;
                if (nesting == 0)
                    removing = false;
            }
        } else if (!(trimmed.starts_with("precision ") && trimmed.ends_with(";"))) {
            kept.push_back(std::move(line));
        }
    }
    return text::join_mapped_terminated(kept);
}

// Used for uniforms that the prelude's block already declares, since a second global of the same
// name would not compile. The line is emptied, not removed, so the number of lines stays the same.
MappedText strip_uniform(const MappedText& source, std::string_view type, std::string_view name) {
    auto lines = text::split_mapped_lines(source);
    for (auto& line : lines) {
        auto trimmed = trim(line.text);
        if (trimmed.starts_with("uniform") && contains(trimmed, type) && contains(trimmed, name))
            line.text.clear();
    }
    return text::join_mapped_lines(lines);
}

std::string strip_uniform(std::string_view source, std::string_view type, std::string_view name) {
    return strip_uniform(text::file_text(source), type, name).text;
}

namespace {

bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Every "return;" (the word, optional spaces, ";") becomes "return <colour>;".
std::string complete_bare_returns(std::string_view line, std::string_view colour) {
    // The rewritten entry returns a vec4, and GLSL does not allow a bare return in such a
    // function. With the colour named c, "if (d < 0.0) return;" becomes "if (d < 0.0) return c;",
    // while "myreturn;" stays as it is.
    constexpr std::string_view word = "return";
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t found = line.find(word, pos);
        if (found == std::string_view::npos)
            break;
        std::size_t end = found + word.size();
        while (end < line.size() && line[end] == ' ')
            ++end;
        const bool starts_word = found == 0 || !is_identifier_char(line[found - 1]);
        if (!starts_word || end == line.size() || line[end] != ';') {
            // Copies through the end of the word and searches on from there, so a word that does
            // not qualify is not found again.
            out.append(line.substr(pos, found + word.size() - pos));
            pos = found + word.size();
            continue;
        }
        out.append(line.substr(pos, found - pos));
        out.append(fmt::format("return {};", colour));
        pos = end + 1;
    }
    out.append(line.substr(pos));
    return out;
}

// The names an entry signature gives its colour output and its coordinate input.
struct EntryNames {
    std::string colour;
    std::string coordinate;
};

// The text between the first "(" of `signature` and the ")" that closes it.
std::optional<std::string_view> parameter_text(std::string_view signature) {
    std::size_t open = signature.find('(');
    if (open == std::string_view::npos)
        return std::nullopt;
    // Counting depth keeps parentheses inside the parameter list from ending it early. A list that
    // never closes gives nothing.
    long depth = 0;
    for (std::size_t pos = open; pos < signature.size(); ++pos) {
        if (signature[pos] == '(') {
            ++depth;
        } else if (signature[pos] == ')' && --depth == 0) {
            return signature.substr(open + 1, pos - open - 1);
        }
    }
    return std::nullopt;
}

// Reads the names from the text of a (possibly multi-line) signature, or nothing when it
// does not look like an entry function with an out vec4 parameter.
std::optional<EntryNames> parse_signature(std::string_view signature) {
    auto parameters = parameter_text(signature);
    if (!parameters)
        return std::nullopt;
    std::optional<std::string_view> colour;
    std::optional<std::string_view> coordinate;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = parameters->find(',', start);
        auto piece = parameters->substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        auto w = text::words(piece);
        // The parameters may come in either order, and "in" may be left out: "out vec4 c, vec2 p"
        // gives c and p.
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
    // Without a coordinate parameter the rewritten function still needs one, because the generated
    // main passes it.
    return EntryNames{std::string(*colour), std::string(coordinate.value_or("fragCoord"))};
}

bool is_entry_signature(std::string_view line) {
    // A signature behind a line comment is an old version kept in the file, not code.
    const auto comment = line.find("//");
    if (comment != std::string_view::npos && comment < line.find("mainImage"))
        return false;
    auto trimmed = trim(line);
    // One in a macro is the preprocessor's to place.
    if (trimmed.starts_with("#"))
        return false;
    // A line ending in ";" is taken for a prototype, not a definition. The name and "out vec4"
    // must share a line, though the rest of the signature may follow on later lines.
    return contains(trimmed, "mainImage") && contains(trimmed, "out vec4") &&
           !trimmed.ends_with(";");
}

// Whether `line` is a directive that makes code conditional: #if, #ifdef, #ifndef, #elif, #else
// or #endif.
bool is_conditional_directive(std::string_view line) {
    auto rest = trim(line);
    if (!rest.starts_with("#"))
        return false;
    // GLSL allows blanks between "#" and the directive's name. The whole word is compared, so "#
    // ifdef" matches and "#define" does not.
    rest.remove_prefix(1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    std::size_t length = 0;
    while (length < rest.size() && is_identifier_char(rest[length]))
        ++length;
    const auto word = rest.substr(0, length);
    return word == "if" || word == "ifdef" || word == "ifndef" || word == "elif" ||
           word == "else" || word == "endif";
}

// How many lines a signature may span before its opening brace must have appeared.
constexpr std::size_t max_signature_lines = 11;

// The position of the "}" that brings `balance` (the balance before `line`) to zero.
std::optional<std::size_t> closing_brace(std::string_view line, long balance) {
    // With a balance of 2, the line "} c = v; }" gives the position of its second brace, as the
    // first only brings the balance to 1.
    for (std::size_t pos = 0; pos < line.size(); ++pos) {
        if (line[pos] == '{') {
            ++balance;
        } else if (line[pos] == '}' && --balance <= 0) {
            return pos;
        }
    }
    return std::nullopt;
}

// Appends the rewritten body: its lines with the return line before the closing brace.
void append_body(std::vector<MappedLine>& out, std::vector<MappedLine> body, bool closed,
                 long balance_before_last, const std::string& colour) {
    if (body.empty())
        return;
    // Early returns are completed first; the return line added below covers control reaching the
    // end of the body.
    for (auto& line : body)
        line.text = complete_bare_returns(line.text, colour);
    MappedLine last = std::move(body.back());
    body.pop_back();
    for (auto& line : body)
        out.push_back(std::move(line));
    MappedLine return_line{fmt::format("    return {};", colour), text::generated_line};
    std::optional<std::size_t> split;
    // A last line that starts with "}" gets the return line above it. When code stands before the
    // closing brace the line is cut there: "c = v; }" becomes "c = v; ", the return line and "}",
    // and both halves keep the origin of the line they came from.
    if (closed && !trim(last.text).starts_with("}"))
        split = closing_brace(last.text, balance_before_last);
    if (!split) {
        out.push_back(std::move(return_line));
        out.push_back(std::move(last));
        return;
    }
    out.push_back({last.text.substr(0, *split), last.origin});
    out.push_back(std::move(return_line));
    out.push_back({last.text.substr(*split), last.origin});
}

}  // namespace

// Looks for a line that starts with "void", blanks, "main", optional blanks and "(". The
// parenthesis must follow directly, so "void mainImage(" does not count as a main.
bool has_own_main(std::string_view source) {
    for (auto line : text::split_lines(source)) {
        auto rest = trim(line);
        if (!rest.starts_with("void"))
            continue;
        rest.remove_prefix(4);
        std::size_t blanks = 0;
        while (blanks < rest.size() && (rest[blanks] == ' ' || rest[blanks] == '\t'))
            ++blanks;
        if (blanks == 0)
            continue;
        rest.remove_prefix(blanks);
        if (!rest.starts_with("main"))
            continue;
        rest.remove_prefix(4);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        if (rest.starts_with("("))
            return true;
    }
    return false;
}

// For shaders that keep their own main: the colour goes to the prelude's output, and
// gl_FragCoord.xy gets the same vertical flip that the generated mains apply.
MappedText rewrite_plain(const MappedText& source) {
    // The replacements hold no line feeds, so every line keeps its origin.
    std::string out = text::replace_all(source.text, "gl_FragColor", "out_color");
    out = text::replace_all(out, "gl_FragCoord.xy",
                            "vec2(gl_FragCoord.x, resolution.y - gl_FragCoord.y)");
    return MappedText{std::move(out), source.origins};
}

// Turns the out parameter into a local that is returned. "void mainImage(out vec4 c, in vec2 p) {
// c = vec4(p, 0, 1); }" becomes the header "vec4 mainImage(vec2 p) {", then "vec4 c;", the
// assignment, "return c;" and "}", each on its own line. Gives nothing when no entry was rewritten
// or when a conditional directive lies within one.
std::optional<MappedText> rewrite_entry(const MappedText& source) {
    const std::vector<MappedLine> lines = text::split_mapped_lines(source);
    const std::size_t n = lines.size();
    std::vector<MappedLine> out;
    bool rewritten = false;
    std::size_t i = 0;
    while (i < n) {
        if (!is_entry_signature(lines[i].text)) {
            out.push_back(lines[i]);
            ++i;
            continue;
        }

        // Gather the signature up to the line with its opening brace.
        std::string signature;
        std::size_t e = n;
        bool found_brace = false;
        for (std::size_t j = i; j < n; ++j) {
            if (j > i)
                signature.push_back(' ');
            signature.append(trim(lines[j].text));
            if (contains(lines[j].text, "{")) {
                e = j;
                found_brace = true;
                break;
            }
            if (j - i + 1 == max_signature_lines) {
                e = i + max_signature_lines;
                break;
            }
        }

        auto names = parse_signature(signature);
        if (!names) {
            // Only this line is passed through, and the search for a signature resumes on the next
            // one.
            out.push_back(lines[i]);
            ++i;
            continue;
        }
        // The header stands for the user's signature; the declaration is ours.
        out.push_back(
            {fmt::format("vec4 mainImage(vec2 {}) {{", names->coordinate), lines[i].origin});
        out.push_back({fmt::format("    vec4 {};", names->colour), text::generated_line});

        // The body runs until its braces close the signature's opening brace. Code after that
        // brace on the signature's last line is its first line.
        std::vector<MappedLine> body;
        // Starts at 1 for the signature's opening brace, which `rest` leaves out. The body ends on
        // the line that brings this to 0.
        long balance = 1;
        long balance_before_last = balance;
        bool closed = false;
        if (found_brace) {
            const auto& brace_line = lines[e].text;
            std::string rest = brace_line.substr(brace_line.find('{') + 1);
            if (!trim(rest).empty()) {
                balance += text::brace_balance(rest);
                body.push_back({std::move(rest), lines[e].origin});
                closed = balance <= 0;
            }
        }
        std::size_t k = e + 1;
        while (!closed && k < n) {
            // Kept from before the line is counted, because append_body needs it to tell which
            // brace on the last line closes the function.
            balance_before_last = balance;
            balance += text::brace_balance(lines[k].text);
            body.push_back(lines[k]);
            ++k;
            closed = balance <= 0;
        }
        // Braces counted across the branches of a conditional say nothing about where the
        // body ends, and a signature may end differently in each branch.
        for (std::size_t line = i; line < std::min(k, n); ++line) {
            // Gives up on the whole text, including entries already rewritten, so the caller never
            // gets a half-changed shader. It can then keep the original form and call that.
            if (is_conditional_directive(lines[line].text))
                return std::nullopt;
        }
        append_body(out, std::move(body), closed, balance_before_last, names->colour);
        rewritten = true;
        // Continues after the body, so a later entry signature is rewritten as well.
        i = k;
    }
    if (!rewritten)
        return std::nullopt;
    return text::join_mapped_lines(out);
}

// Compares whole identifiers, so a longer name that merely contains mainImage does not count.
bool names_entry_function(std::string_view source) {
    for (const auto& token : glsl_tokens(source)) {
        if (token.kind == TokenKind::Identifier && token.text(source) == "mainImage")
            return true;
    }
    return false;
}

MappedText remove_prototypes(const MappedText& source, std::vector<MappedLine>* dropped) {
    std::vector<MappedLine> kept;
    long balance = 0;
    for (auto& line : text::split_mapped_lines(source)) {
        auto trimmed = trim(line.text);
        bool prototype = false;
        // Only lines outside all braces are considered, which leaves calls inside functions alone.
        // Two words before the parenthesis mark a return type and a name: "float f(vec2 p);" is a
        // prototype, "f(p);" is not.
        if (balance == 0 && trimmed.ends_with(");") && !contains(trimmed, "{") &&
            !contains(trimmed, "=")) {
            std::size_t open = trimmed.find('(');
            prototype =
                open != std::string_view::npos && text::words(trimmed.substr(0, open)).size() >= 2;
        }
        // Counted after the test, so `balance` above is the depth at the start of the line.
        balance += text::brace_balance(line.text);
        if (!prototype)
            kept.push_back(std::move(line));
        else if (dropped)
            dropped->push_back(std::move(line));
    }
    return text::join_mapped_terminated(kept);
}

// The "void main" test also matches "void mainImage(", so this must run after rewrite_entry has
// changed the entry's return type to vec4.
MappedText remove_main(const MappedText& source) {
    std::vector<MappedLine> kept;
    bool removing = false;
    bool seen_open = false;
    long balance = 0;
    for (auto& line : text::split_mapped_lines(source)) {
        bool has_open = contains(line.text, "{");
        if (!removing) {
            auto trimmed = trim(line.text);
            if (trimmed.starts_with("void main") && contains(trimmed, "(")) {
                balance = text::brace_balance(line.text);
                seen_open = has_open;
                // "void main() {}" is complete on its own line and ends there. Removal goes on
                // when the brace is still to come or is still open.
                removing = !has_open || balance > 0;
            } else {
                kept.push_back(std::move(line));
            }
            continue;
        }
        balance += text::brace_balance(line.text);
        if (has_open) {
            seen_open = true;
            // The line that closes the body is dropped too, as nothing is kept while removing.
            // Before the opening brace the balance is also 0, and `seen_open` keeps that from
            // being taken for the end.
            removing = balance > 0;
        } else if (seen_open && balance <= 0) {
            removing = false;
        }
    }
    return text::join_mapped_terminated(kept);
}

AdaptedGlsl adapt_glsl_mapped(std::string_view source) {
    MappedText body = remove_gl_es_blocks(text::file_text(source));
    body = strip_uniform(body, "float", "time");
    body = strip_uniform(body, "vec2", "resolution");
    body = strip_uniform(body, "vec2", "mouse");

    // Filled only on the path that drops prototypes; the other two leave it empty.
    std::vector<MappedLine> prototypes;
    MappedText out = text::generated_text(glsl_prelude);
    text::append(out, text::generated_text(user_begin_marker));
    // Both tests read the untouched source. A shader with its own main takes this path even if it
    // also has a mainImage, since a generated main would define main twice.
    if (!(contains(source, "mainImage") && !has_own_main(source))) {
        text::append(out, rewrite_plain(body));
        text::append(out, text::generated_text(user_end_marker));
    } else if (auto rewritten = rewrite_entry(body);
               rewritten || !names_entry_function(body.text)) {
        text::append(out,
                     remove_main(remove_prototypes(rewritten ? *rewritten : body, &prototypes)));
        text::append(out, text::generated_text(user_end_marker));
        text::append(out, text::generated_text("\n"));
        text::append(out, text::generated_text(generated_main));
    } else {
        // An entry function the line rewrite cannot take stays as written and is called as
        // Shadertoy declares it.
        text::append(out, body);
        text::append(out, text::generated_text(user_end_marker));
        text::append(out, text::generated_text("\n"));
        text::append(out, text::generated_text(generated_call_main));
    }
    // Must come before the return, which moves the text out of `out`.
    auto lines = text::line_origins(out);
    return AdaptedGlsl{std::move(out.text), std::move(lines), std::move(prototypes)};
}

std::string adapt_glsl(std::string_view source) {
    return adapt_glsl_mapped(source).text;
}

}  // namespace duskloom::shader
