// A small GLSL tokenizer: enough to find names, declarations and preprocessor directives in a
// shader without parsing it. Comments and white space are skipped.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace duskloom::shader {

enum class TokenKind { Identifier, Number, Punctuation };

struct Token {
    TokenKind kind;
    // Where the token stands in the text.
    std::size_t offset;
    std::size_t length;
    // 0 outside preprocessor directives; otherwise the same number for every token of one
    // directive (its "#" included), counting directives from 1.
    std::size_t directive;

    std::string_view text(std::string_view source) const { return source.substr(offset, length); }
};

// The tokens of `source`. A directive starts with a "#" that is the first token on its line
// and runs to the end of that line (lines joined by a backslash count as one).
std::vector<Token> glsl_tokens(std::string_view source);

}  // namespace duskloom::shader
