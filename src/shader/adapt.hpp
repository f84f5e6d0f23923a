// The single rewriting passes of the GLSL adaptation, exposed for testing. Each pass keeps track
// of where every line comes from.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shader/text.hpp"

namespace duskloom::shader {

// The fixed start of every adapted shader: version, interface and uniform block.
extern const std::string_view glsl_prelude;
extern const std::string_view user_begin_marker;
extern const std::string_view user_end_marker;
// The `main` generated for entry-function shaders whose `mainImage` the line rewrite turned into
// a function that returns the colour.
extern const std::string_view generated_main;
// The `main` generated for entry-function shaders whose `mainImage` stays as written (made by a
// macro, or with a signature or body that preprocessor conditionals split): it is called with
// Shadertoy's arguments, (out vec4 colour, in vec2 coordinate).
extern const std::string_view generated_call_main;

// The adapted shader and, for each of its lines, the line of the file it comes from.
struct AdaptedGlsl {
    std::string text;
    std::vector<text::LineOrigin> lines;
    // The lines the entry style dropped as prototypes, in their order.
    std::vector<text::MappedLine> prototypes = {};
};

// `adapt_glsl` keeping track of the lines.
AdaptedGlsl adapt_glsl_mapped(std::string_view text);

// True when a line of `text`, trimmed, starts with "void", spaces or tabs, "main", optional
// spaces or tabs and "(": the shader has its own entry point.
bool has_own_main(std::string_view text);

// Drops "#ifdef GL_ES" blocks and precision statements.
text::MappedText remove_gl_es_blocks(const text::MappedText& text);
// `strip_uniform` keeping track of the lines.
text::MappedText strip_uniform(const text::MappedText& text, std::string_view type,
                               std::string_view name);
// Rewrites a plain-style shader's body (colour output and flipped coordinate).
text::MappedText rewrite_plain(const text::MappedText& text);
// Turns every `mainImage` definition with an out vec4 parameter into a returning function.
// Nothing when there is no such definition outside directives, or when preprocessor
// conditionals stand between one's signature and the end of its body.
std::optional<text::MappedText> rewrite_entry(const text::MappedText& text);
// Whether `text` names `mainImage` outside comments (in code or in a macro).
bool names_entry_function(std::string_view text);
// Drops top-level function prototypes, adding them to `dropped` when given.
text::MappedText remove_prototypes(const text::MappedText& text,
                                   std::vector<text::MappedLine>* dropped = nullptr);
// Drops every `void main...` definition.
text::MappedText remove_main(const text::MappedText& text);

}  // namespace duskloom::shader
