// The fraction of each output's pixel size that frames are drawn at, chosen through the
// environment; the compositor scales the smaller frames up to the whole output.
#pragma once

#include <optional>
#include <string_view>

#include "base/error.hpp"

namespace duskloom::wayland {

// The environment variable that sets the render scale.
inline constexpr const char* render_scale_variable = "DUSKLOOM_RENDER_SCALE";

// The render scale from the variable's value: 1 when it is unset (none) or empty; otherwise a
// plain decimal number ("0.5", ".75", "1", "5e-1") greater than 0 and at most 1, with nothing
// before or after it. Anything else is an error that quotes the value.
Result<double> parse_render_scale(std::optional<std::string_view> value);

}  // namespace duskloom::wayland
