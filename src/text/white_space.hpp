// Unicode white space (the White_Space property) and trimming by it.
#pragma once

#include <cstddef>
#include <string_view>

namespace duskloom::unicode {

// True for the code points of the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// Length of the white-space character starting at `pos`, or 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t pos);

// `text` without leading and trailing Unicode white space.
std::string_view trim(std::string_view text);

}  // namespace duskloom::unicode
