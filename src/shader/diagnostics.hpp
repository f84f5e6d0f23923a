// Compiler messages about an adapted shader, told in terms of the user's own file.
#pragma once

#include <string>
#include <string_view>

#include "shader/shader.hpp"

namespace duskloom::shader {

// Rewrites glslang's log for `shader.text`: each "ERROR: 0:N: text" (or WARNING) becomes
// "FILE:LINE: error: text" with the line of the user's file that line N comes from, followed
// by that line of the file (quoted once); a line the program wrote is named as generated code
// and quoted from the adapted text. The error count summary goes; other lines stay. Every line
// that quotes the file, the compiler's words about it included, shows its control bytes escaped
// and is cut to a line's worth (terminal::cut_lines).
std::string user_terms_log(std::string_view log, const PreparedShader::Glsl& shader);

// The mark that starts what the program appends to a WGSL file written for another host.
inline constexpr std::string_view wgsl_completion_mark = "// --- given by duskloom ---";

// Rewrites the GPU layer's words about the WGSL `text` of the file shown as `file_name`: each
// ":LINE:COLUMN error: text" (or warning, note) becomes "FILE:LINE:COLUMN: error: text", or
// "FILE: generated code: error: text" for a line after the completion mark; the layer's
// own quotes of the lines stay, the line naming the call that failed goes.
std::string wgsl_user_terms(std::string_view message, std::string_view file_name,
                            std::string_view text);

}  // namespace duskloom::shader
