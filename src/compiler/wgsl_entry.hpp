// Which function of a WGSL file draws: its fragment entry point, whatever it is called.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace duskloom::compiler {

// The names of the fragment entry points the text declares, in order: each `fn` that follows an
// `@fragment` attribute. Comments are skipped; the text need not be valid.
std::vector<std::string> wgsl_fragment_entry_points(std::string_view wgsl);

// The entry point to draw with: "main" when the text declares it, or when it declares no fragment
// entry point (the GPU layer then says what is wrong), else the only one; with several and none
// called "main", an error that names them.
Result<std::string> choose_fragment_entry_point(const std::vector<std::string>& names);

}  // namespace duskloom::compiler
