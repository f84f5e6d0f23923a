// UTF-8 checks for command-line arguments, which arrive as arbitrary bytes.
#pragma once

#include <string>
#include <string_view>

namespace duskloom::cli {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool is_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD, for showing arguments in messages.
std::string lossy_utf8(std::string_view text);

}  // namespace duskloom::cli
