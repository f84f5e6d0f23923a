// The editor extension's #iUniform: a value the user sets with a slider there. With no
// slider to move, a wallpaper's uniform keeps its default: a constant.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace duskloom::project {

// The GLSL line that stands for `#iUniform` followed by `arguments`:
//   TYPE NAME [= VALUE] [in RANGE] [step VALUE] [;] [comment]
// TYPE is float, int, vec2..4, ivec2..4, color3 (a vec3) or color4 (a vec4); a VALUE is a
// number, TYPE(VALUE, ...), {VALUE, ...} or [VALUE, ...], nested lists taken in order. The
// default gives one number for every component, or one for all of them; without one the
// constant is zero. The range and step are read and left out. For example
// "vec3 tint = {1, 0.5, 0} in {0, 1} // colour" gives
// "const vec3 tint = vec3(1.0, 0.5, 0.0); // colour".
// Fails, saying why, for anything else.
Result<std::string> uniform_constant(std::string_view arguments);

}  // namespace duskloom::project
