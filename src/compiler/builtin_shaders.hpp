// The built-in vertex shaders: one triangle over the whole viewport, with the varying at
// location 0 running from (0, 0) at the bottom-left to (1, 1) at the top-right.
#pragma once

#include <string_view>

namespace duskloom::compiler {

extern const std::string_view wgsl_vertex_shader;
extern const std::string_view glsl_vertex_shader;

}  // namespace duskloom::compiler
