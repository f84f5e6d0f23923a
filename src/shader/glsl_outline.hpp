// The top-level outline of a GLSL text: its declarations, functions and macros, found from its
// tokens without parsing expressions.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "shader/glsl_tokens.hpp"

namespace duskloom::shader {

// One name of a declaration and the tokens [begin, end) that declare it (array size and
// initializer included). Token indices.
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

    bool has_qualifier(std::string_view word) const;
};

struct GlslOutline {
    // Declaration statements outside every function, struct and block body.
    std::vector<Declaration> declarations;
    // The name tokens of top-level function prototypes and definitions.
    std::vector<std::size_t> functions;
    // The name tokens of "#define NAME" directives.
    std::vector<std::size_t> macros;
};

GlslOutline outline_glsl(std::string_view source, const std::vector<Token>& tokens);

}  // namespace duskloom::shader
