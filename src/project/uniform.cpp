#include "project/uniform.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/ranges.h>

namespace duskloom::project {

namespace {

enum class TokenKind { Word, Number, Mark, End };

struct Token {
    TokenKind kind;
    std::string_view text;
    std::size_t end;  // where the token ends in the arguments
};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_word_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_word_char(char c) {
    return is_word_start(c) || is_digit(c);
}

// A number as GLSL writes one: an optional sign, digits with an optional fraction (or a
// fraction alone), an optional exponent and an optional f suffix.
struct NumberShape {
    bool integer;
};

std::optional<NumberShape> number_shape(std::string_view text) {
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        ++pos;
    std::size_t digits = 0;
    while (pos < text.size() && is_digit(text[pos]))
        ++pos, ++digits;
    bool integer = true;
    if (pos < text.size() && text[pos] == '.') {
        integer = false;
        ++pos;
        while (pos < text.size() && is_digit(text[pos]))
            ++pos, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        integer = false;
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
            ++pos;
        std::size_t exponent_digits = 0;
        while (pos < text.size() && is_digit(text[pos]))
            ++pos, ++exponent_digits;
        if (exponent_digits == 0)
            return std::nullopt;
    }
    if (pos < text.size() && (text[pos] == 'f' || text[pos] == 'F') && !integer)
        ++pos;
    if (pos != text.size())
        return std::nullopt;
    return NumberShape{integer};
}

class Tokens {
  public:
    explicit Tokens(std::string_view text) : text_(text) { advance(); }

    const Token& peek() const { return current_; }
    Token next() {
        Token token = current_;
        consumed_ = token.end;
        advance();
        return token;
    }
    // Where the text after the last token taken starts.
    std::size_t consumed() const { return consumed_; }

  private:
    void advance() {
        std::size_t pos = current_.end;
        while (pos < text_.size() && is_blank(text_[pos]))
            ++pos;
        if (pos >= text_.size() || text_.compare(pos, 2, "//") == 0 ||
            text_.compare(pos, 2, "/*") == 0) {
            current_ = {TokenKind::End, {}, pos};
            return;
        }
        const char c = text_[pos];
        std::size_t end = pos + 1;
        TokenKind kind = TokenKind::Mark;
        const bool signed_number = (c == '+' || c == '-') && pos + 1 < text_.size() &&
                                   (is_digit(text_[pos + 1]) || text_[pos + 1] == '.');
        if (is_digit(c) || c == '.' || signed_number) {
            kind = TokenKind::Number;
            while (end < text_.size() && (is_word_char(text_[end]) || text_[end] == '.' ||
                                          ((text_[end] == '+' || text_[end] == '-') &&
                                           (text_[end - 1] == 'e' || text_[end - 1] == 'E'))))
                ++end;
        } else if (is_word_start(c)) {
            kind = TokenKind::Word;
            while (end < text_.size() && is_word_char(text_[end]))
                ++end;
        }
        current_ = {kind, text_.substr(pos, end - pos), end};
    }

    std::string_view text_;
    Token current_{TokenKind::End, {}, 0};
    std::size_t consumed_ = 0;
};

struct UniformType {
    std::string_view name;
    std::string_view glsl;
    std::size_t components;
    bool integer;
};

constexpr std::array<UniformType, 10> uniform_types{{
    {"float", "float", 1, false},
    {"vec2", "vec2", 2, false},
    {"vec3", "vec3", 3, false},
    {"vec4", "vec4", 4, false},
    {"int", "int", 1, true},
    {"ivec2", "ivec2", 2, true},
    {"ivec3", "ivec3", 3, true},
    {"ivec4", "ivec4", 4, true},
    {"color3", "vec3", 3, false},
    {"color4", "vec4", 4, false},
}};

const UniformType* find_type(std::string_view name) {
    for (const UniformType& type : uniform_types)
        if (type.name == name)
            return &type;
    return nullptr;
}

std::string shown(const Token& token) {
    return token.kind == TokenKind::End ? "the end of the line" : fmt::format("\"{}\"", token.text);
}

// Reads one value, adding its numbers in order to `numbers`.
Result<> read_value(Tokens& tokens, std::vector<std::string_view>& numbers, int depth = 0) {
    if (depth > 8)
        return fail("values are nested too deep");
    Token token = tokens.next();
    if (token.kind == TokenKind::Number) {
        if (!number_shape(token.text))
            return fail("\"{}\" is not a number", token.text);
        numbers.push_back(token.text);
        return {};
    }
    std::string_view close;
    if (token.kind == TokenKind::Word && find_type(token.text)) {
        Token open = tokens.next();
        if (open.text != "(")
            return fail("expected \"(\" after \"{}\", found {}", token.text, shown(open));
        close = ")";
    } else if (token.text == "{") {
        close = "}";
    } else if (token.text == "[") {
        close = "]";
    } else {
        return fail("expected a value, found {}", shown(token));
    }
    for (;;) {
        if (auto value = read_value(tokens, numbers, depth + 1); !value)
            return value;
        Token after = tokens.next();
        if (after.text == close)
            return {};
        if (after.text != ",")
            return fail("expected \",\" or \"{}\", found {}", close, shown(after));
    }
}

// A number written for GLSL as a component of the type: integers in decimal without leading
// zeros (which would make them octal), floats always with a point or an exponent.
Result<std::string> glsl_number(std::string_view text, bool integer) {
    const bool integral = number_shape(text)->integer;
    if (integer) {
        if (!integral)
            return fail("an integer uniform cannot take {}", text);
        std::string_view digits = text;
        if (digits.front() == '+')
            digits.remove_prefix(1);
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size() ||
            value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max())
            return fail("{} does not fit in an int", text);
        return fmt::format("{}", value);
    }
    std::string number(text.front() == '+' ? text.substr(1) : text);
    if (number.back() == 'f' || number.back() == 'F')
        number.pop_back();
    if (integral)
        number += ".0";
    return number;
}

}  // namespace

Result<std::string> uniform_constant(std::string_view arguments) {
    Tokens tokens(arguments);
    const Token type_token = tokens.next();
    const UniformType* type =
        type_token.kind == TokenKind::Word ? find_type(type_token.text) : nullptr;
    if (!type)
        return fail(
            "#iUniform wants a type (float, int, vec2, vec3, vec4, ivec2, ivec3, ivec4, color3 "
            "or color4), found {}",
            shown(type_token));
    const Token name = tokens.next();
    if (name.kind != TokenKind::Word || find_type(name.text))
        return fail("#iUniform {} wants a name, found {}", type->name, shown(name));

    std::vector<std::string_view> numbers;
    if (tokens.peek().text == "=") {
        tokens.next();
        if (auto value = read_value(tokens, numbers); !value)
            return fail("#iUniform {}: bad default value: {}", name.text, value.error().message());
    }
    for (std::string_view part : {"in", "step"}) {
        if (tokens.peek().kind != TokenKind::Word || tokens.peek().text != part)
            continue;
        tokens.next();
        std::vector<std::string_view> ignored;
        if (auto value = read_value(tokens, ignored); !value)
            return fail("#iUniform {}: bad {} value: {}", name.text, part, value.error().message());
    }
    if (tokens.peek().text == ";")
        tokens.next();
    if (tokens.peek().kind != TokenKind::End)
        return fail("#iUniform {}: unexpected {}", name.text, shown(tokens.peek()));

    if (numbers.size() > 1 && numbers.size() != type->components)
        return fail("#iUniform {}: a {} takes {} values, not {}", name.text, type->name,
                    type->components, numbers.size());
    std::vector<std::string> components;
    for (std::string_view number : numbers) {
        auto written = glsl_number(number, type->integer);
        if (!written)
            return fail("#iUniform {}: {}", name.text, written.error().message());
        components.push_back(std::move(*written));
    }
    if (components.empty())
        components.push_back(type->integer ? "0" : "0.0");

    std::string value = components.size() == 1 && type->components == 1
                            ? components[0]
                            : fmt::format("{}({})", type->glsl, fmt::join(components, ", "));
    return fmt::format("const {} {} = {};{}", type->glsl, name.text, value,
                       arguments.substr(tokens.consumed()));
}

}  // namespace duskloom::project
