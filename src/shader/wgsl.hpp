// WGSL written the way the Shadertoy-like WGSL hosts take it: a file that defines
// `fn shader_main(frag_coord: vec2<f32>) -> vec4<f32>` and no entry point of its own, reading
// the module-scope values i_time, i_resolution, ... and the channels i_channel0..3 with
// sampler0..3 that its host declares for it.
#pragma once

#include <string_view>

#include "shader/shader.hpp"

namespace duskloom::shader {

// Whether the text is written in that style: it defines shader_main and has no @fragment entry
// point.
bool is_shader_main_style(std::string_view wgsl);

// The file completed with what its host would give it: declarations and an entry point after
// the user's text (WGSL takes declarations in any order, so every line keeps its number), the
// values filled from the program's uniform block and Shadertoy inputs, and frag_coord counted
// from the bottom — or, for a pass whose picture is read as a texture, from the picture's first
// row. The channels it names are recorded for the program to bind.
PreparedShader::Wgsl complete_shader_main(PreparedShader::Wgsl shader, bool texture_reads = false);

}  // namespace duskloom::shader
