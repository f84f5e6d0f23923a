/*
 * Holds the same vertex stage as WGSL and as GLSL source. Neither reads a vertex buffer: position
 * and varying are looked up by vertex index in three-element arrays, so a draw must use indices 0
 * to 2.
 */
#include "compiler/builtin_shaders.hpp"

namespace duskloom::compiler {

const std::string_view wgsl_vertex_shader = R"(
struct VertexOutput {
    @builtin(position) position: vec4<f32>,
    @location(0) uv: vec2<f32>,
};

@vertex
fn vs_main(@builtin(vertex_index) vi: u32) -> VertexOutput {
    var pos = array<vec2<f32>, 3>(
        vec2<f32>(-1.0, -1.0),
        vec2<f32>( 3.0, -1.0),
        vec2<f32>(-1.0,  3.0),
    );
    var uv = array<vec2<f32>, 3>(
        vec2<f32>(0.0, 0.0),
        vec2<f32>(2.0, 0.0),
        vec2<f32>(0.0, 2.0),
    );
    var out: VertexOutput;
    out.position = vec4<f32>(pos[vi], 0.0, 1.0);
    out.uv = uv[vi];
    return out;
}
)";

// The text starts right after the opening parenthesis because #version must come before any other
// GLSL statement.
const std::string_view glsl_vertex_shader = R"(#version 450

layout(location = 0) out vec2 v_uv;

void main() {
    vec2 pos[3] = vec2[3](
        vec2(-1.0, -1.0),
        vec2( 3.0, -1.0),
        vec2(-1.0,  3.0)
    );
    vec2 uv[3] = vec2[3](
        vec2(0.0, 0.0),
        vec2(2.0, 0.0),
        vec2(0.0, 2.0)
    );
    gl_Position = vec4(pos[gl_VertexIndex], 0.0, 1.0);
    v_uv = uv[gl_VertexIndex];
}
)";

}  // namespace duskloom::compiler
