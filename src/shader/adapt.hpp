// The single rewriting passes of the GLSL adaptation, exposed for testing.
#pragma once

#include <string>
#include <string_view>

namespace duskloom::shader {

// The fixed start of every adapted shader: version, interface and uniform block.
extern const std::string_view glsl_prelude;
extern const std::string_view user_begin_marker;
extern const std::string_view user_end_marker;
// The `main` generated for entry-function shaders.
extern const std::string_view generated_main;

// Drops "#ifdef GL_ES" blocks and precision statements.
std::string remove_gl_es_blocks(std::string_view text);
// Rewrites a plain-style shader's body (colour output and flipped coordinate).
std::string rewrite_plain(std::string_view text);
// Turns every `mainImage` definition with an out vec4 parameter into a returning function.
std::string rewrite_entry(std::string_view text);
// Drops top-level function prototypes.
std::string remove_prototypes(std::string_view text);
// Drops every `void main...` definition.
std::string remove_main(std::string_view text);

}  // namespace duskloom::shader
