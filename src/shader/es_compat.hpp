// GLSL ES names that mean something else in GLSL 450. Gallery shaders are written for WebGL
// (GLSL ES 1.00 or 3.00) and use as their own names words that GLSL 450 reserves, or define
// functions that GLSL 450 has built in; macros give those names back to the shader.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shader/glsl_outline.hpp"
#include "shader/glsl_tokens.hpp"

namespace duskloom::shader {

// The "#define" lines and functions (each line ending in a line feed) that the shader in `source`
// needs, looking at its tokens from offset `from` on:
// - a word GLSL 450 reserves (sample, smooth, filter, ...) that it uses as a name;
// - a GLSL 450 built-in function (inverse, round, sinh, ...) that it defines itself;
// - a GLSL ES texture function (texture2D, textureCube, ...) that it calls;
// - isnan or isinf, which it calls: functions that test the bits instead, and a macro that
//   names them, as the GPU layer takes neither built-in.
// A name the shader defines as a macro itself is left alone.
std::string es_aliases(std::string_view source, const std::vector<Token>& tokens,
                       const GlslOutline& outline, std::size_t from);

}  // namespace duskloom::shader
