#include "shader/glsl_tokens.hpp"

namespace duskloom::shader {
namespace {

bool is_identifier_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_identifier_start(c) || is_digit(c);
}

}  // namespace

std::vector<Token> glsl_tokens(std::string_view source) {
    std::vector<Token> tokens;
    std::size_t directives = 0;
    std::size_t directive = 0;  // the directive the current line belongs to, if any
    bool line_start = true;     // nothing but white space and comments so far on this line
    std::size_t pos = 0;
    const std::size_t n = source.size();
    while (pos < n) {
        const char c = source[pos];
        if (c == '\n') {
            line_start = true;
            directive = 0;
            ++pos;
        } else if (c == '\\' && pos + 1 < n &&
                   (source[pos + 1] == '\n' ||
                    (source[pos + 1] == '\r' && pos + 2 < n && source[pos + 2] == '\n'))) {
            // A line joined to the next one.
            pos += source[pos + 1] == '\n' ? 2 : 3;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            ++pos;
        } else if (c == '/' && pos + 1 < n && source[pos + 1] == '/') {
            // A line comment runs to the line feed, which ends a directive as usual.
            while (pos < n && source[pos] != '\n') {
                if (source[pos] == '\\' && pos + 1 < n && source[pos + 1] == '\n')
                    ++pos;
                ++pos;
            }
        } else if (c == '/' && pos + 1 < n && source[pos + 1] == '*') {
            std::size_t end = source.find("*/", pos + 2);
            pos = end == std::string_view::npos ? n : end + 2;
        } else {
            Token token{TokenKind::Punctuation, pos, 1, directive};
            if (is_identifier_start(c)) {
                token.kind = TokenKind::Identifier;
                while (token.offset + token.length < n &&
                       is_identifier_char(source[token.offset + token.length]))
                    ++token.length;
            } else if (is_digit(c) || (c == '.' && pos + 1 < n && is_digit(source[pos + 1]))) {
                // Digits, letters, dots and the sign of an exponent: 1.5e-3, 0x1Fu, 2.0lf.
                token.kind = TokenKind::Number;
                std::size_t end = pos + 1;
                while (end < n) {
                    const char d = source[end];
                    const char before = source[end - 1];
                    if (is_identifier_char(d) || d == '.' ||
                        ((d == '+' || d == '-') && (before == 'e' || before == 'E')))
                        ++end;
                    else
                        break;
                }
                token.length = end - pos;
            } else if (c == '#' && line_start) {
                directive = ++directives;
                token.directive = directive;
            }
            line_start = false;
            pos = token.offset + token.length;
            tokens.push_back(token);
        }
    }
    return tokens;
}

}  // namespace duskloom::shader
