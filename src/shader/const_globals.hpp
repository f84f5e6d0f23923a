// Global constants that GLSL 450 cannot take as written. WebGL's GLSL ES counts a call of any
// built-in function with constant arguments as a constant expression; glslang folds only some
// of them (not transpose, determinant, inverse, sinh, fma, the bit and packing functions, ...),
// and a global `const` whose initializer it cannot fold is an error. Such a global loses its
// `const`: a global with any initializer is GLSL 450, set before main runs.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "shader/glsl_outline.hpp"
#include "shader/glsl_tokens.hpp"

namespace duskloom::shader {

// The `const` tokens (indices into `tokens`) of the top-level declarations in `source` that
// must lose them: those whose initializer calls a function that glslang does not fold (a
// built-in it leaves to run time, or a function of the shader's own), directly or through a
// macro, or reads a global that lost its `const` before them. A call of a type's name is a
// constructor and folds.
std::vector<std::size_t> unfoldable_constants(std::string_view source,
                                              const std::vector<Token>& tokens,
                                              const GlslOutline& outline);

}  // namespace duskloom::shader
