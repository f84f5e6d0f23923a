/*
 * Sorts lines into directives and other text, and splits each directive into its kind, argument
 * and rest. read_directive passes over leading blanks and comments, reads the word after the "#",
 * and hands numbered channels to read_channel; other words are looked up in plain_keywords. A line
 * read without failure leaves the CommentState ready for the next one, so the lines of a text must
 * be read in order with the same state.
 */
#include "project/directive_line.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace duskloom::project {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Moves `state` over `text`, a piece of one line outside any directive's arguments.
void follow_comments(std::string_view text, CommentState& state) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (state.in_block) {
            std::size_t end = text.find("*/", pos);
            // The comment stays open, and `state` carries that to the next line.
            if (end == std::string_view::npos)
                return;
            state.in_block = false;
            pos = end + 2;
        } else if (text.compare(pos, 2, "//") == 0) {
            return;
        } else if (text.compare(pos, 2, "/*") == 0) {
            state.in_block = true;
            pos += 2;
        } else {
            ++pos;
        }
    }
}

// The position of the first thing on the line that is neither white space nor a comment, or
// the line's size; `state` follows the comments passed over.
std::size_t skip_to_content(std::string_view line, CommentState& state) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        if (state.in_block) {
            std::size_t end = line.find("*/", pos);
            if (end == std::string_view::npos)
                return line.size();
            state.in_block = false;
            pos = end + 2;
        } else if (is_blank(line[pos])) {
            ++pos;
        } else if (line.compare(pos, 2, "/*") == 0) {
            state.in_block = true;
            pos += 2;
        } else {
            // A "//" counts as content too: read_directive sees that it is no "#" and leaves the
            // rest to follow_comments.
            return pos;
        }
    }
    return pos;
}

std::size_t skip_blanks(std::string_view line, std::size_t pos) {
    while (pos < line.size() && is_blank(line[pos]))
        ++pos;
    return pos;
}

// A quoted string starting at `pos` (after blanks): double or single quotes, a backslash
// taking the next character as it is. Sets `pos` past the closing quote.
Result<std::string> read_string(std::string_view line, std::size_t& pos, std::string_view what) {
    pos = skip_blanks(line, pos);
    if (pos >= line.size() || (line[pos] != '"' && line[pos] != '\''))
        return fail("{} wants a quoted text", what);
    const char quote = line[pos++];
    std::string value;
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == quote)
            return value;
        // `"a\"b"` gives `a"b`. A backslash that ends the line has nothing to take, so it is added
        // as it is and the text then fails as unclosed.
        if (c == '\\' && pos < line.size())
            value += line[pos++];
        else
            value += c;
    }
    return fail("{}: the quoted text is not closed on its line", what);
}

struct Keyword {
    std::string_view word;
    DirectiveKind kind;
};

// The numbered iChannel words are matched by pattern in read_directive instead. Matching here is
// exact, including case.
constexpr std::array<Keyword, 6> plain_keywords{{
    {"include", DirectiveKind::Include},
    {"iUniform", DirectiveKind::Uniform},
    {"iKeyboard", DirectiveKind::Keyboard},
    {"StrictCompatibility", DirectiveKind::StrictCompatibility},
    {"iFirstPersonControls", DirectiveKind::FirstPersonControls},
    {"iVertex", DirectiveKind::Vertex},
}};

// The rest of the line after a directive's arguments; `state` follows its comments.
std::string rest_of(std::string_view line, std::size_t pos, CommentState& state) {
    std::string_view rest = line.substr(pos);
    follow_comments(rest, state);
    return std::string(rest);
}

// Reads what follows an "#iChannelN" word, with `pos` just past it. The caller has checked that
// only digits follow "iChannel", so a single character here is a valid number and "iChannel12"
// fails.
Result<std::optional<Directive>> read_channel(std::string_view line, std::string_view word,
                                              std::size_t pos, CommentState& state) {
    std::string_view digits = word.substr(std::string_view("iChannel").size());
    if (digits.size() != 1)
        return fail("#{}: channels are numbered 0 to 9", word);
    Directive directive{.kind = DirectiveKind::Channel,
                        .channel = static_cast<std::size_t>(digits[0] - '0')};
    pos = skip_blanks(line, pos);
    // `#iChannel0::MinFilter "Linear"` gives channel 0, option "MinFilter" and argument "Linear";
    // blanks may stand on either side of the "::". The option's name is not checked here, only
    // that there is one.
    if (line.compare(pos, 2, "::") == 0) {
        directive.kind = DirectiveKind::ChannelOption;
        pos = skip_blanks(line, pos + 2);
        std::size_t end = pos;
        while (end < line.size() && is_identifier_char(line[end]))
            ++end;
        if (end == pos)
            return fail("#{}:: wants an option name (MinFilter, MagFilter, WrapMode or Type)",
                        word);
        directive.option = std::string(line.substr(pos, end - pos));
        pos = end;
        auto value = read_string(line, pos, fmt::format("#{}::{}", word, directive.option));
        if (!value)
            return std::unexpected(std::move(value.error()));
        directive.argument = std::move(*value);
    } else {
        auto path = read_string(line, pos, fmt::format("#{}", word));
        if (!path)
            return std::unexpected(std::move(path.error()));
        directive.argument = std::move(*path);
    }
    directive.rest = rest_of(line, pos, state);
    return directive;
}

}  // namespace

Result<std::optional<Directive>> read_directive(std::string_view line, CommentState& state) {
    std::size_t pos = skip_to_content(line, state);
    if (pos >= line.size() || line[pos] != '#') {
        follow_comments(line.substr(pos), state);
        return std::nullopt;
    }
    const std::size_t hash = pos;
    pos = skip_blanks(line, pos + 1);
    std::size_t end = pos;
    while (end < line.size() && is_identifier_char(line[end]))
        ++end;
    const std::string_view word = line.substr(pos, end - pos);

    // "iChannel" has 8 characters, so at least one digit must follow. A bare "iChannel" or a word
    // like "iChannels" falls through and is treated as ordinary text.
    if (word.starts_with("iChannel") && word.size() > 8 &&
        std::all_of(word.begin() + 8, word.end(), is_digit))
        return read_channel(line, word, end, state);

    for (const Keyword& keyword : plain_keywords) {
        if (word != keyword.word)
            continue;
        Directive directive{.kind = keyword.kind};
        pos = end;
        if (keyword.kind == DirectiveKind::Uniform) {
            // Its own reader finds where it ends; a comment after it ends the line for good.
            directive.argument = std::string(line.substr(pos));
            follow_comments(directive.argument, state);
            return directive;
        }
        if (keyword.kind == DirectiveKind::Include || keyword.kind == DirectiveKind::Vertex) {
            auto path = read_string(line, pos, fmt::format("#{}", word));
            if (!path)
                return std::unexpected(std::move(path.error()));
            directive.argument = std::move(*path);
        }
        // For keywords without a quoted argument, `pos` is still at the end of the word, so
        // everything after it is kept.
        directive.rest = rest_of(line, pos, state);
        return directive;
    }
    // GLSL's own directives, such as #define, end here, as does a lone "#". What stood before the
    // "#" has already moved `state`, so only the text from there on is followed; a block comment
    // opened after a #define thus still reaches the next line.
    follow_comments(line.substr(hash), state);
    return std::nullopt;
}

}  // namespace duskloom::project
