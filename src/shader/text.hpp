// The line-oriented text model the GLSL adaptation works on: lines, Unicode white space,
// words, brace balance and the two ways of putting lines back together.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/white_space.hpp"

namespace duskloom::shader::text {

// The lines of `text`, cut after each line feed. The line feed and a carriage return
// directly before it are dropped; a last piece without a line feed counts only when it
// is not empty.
std::vector<std::string_view> split_lines(std::string_view text);

// `line` without leading and trailing Unicode white space.
inline std::string_view trim(std::string_view line) {
    return unicode::trim(line);
}

// The maximal runs of characters that are not Unicode white space.
std::vector<std::string_view> words(std::string_view text);

// Number of "{" minus number of "}".
long brace_balance(std::string_view line);

// Every line followed by a line feed.
std::string join_terminated(const std::vector<std::string_view>& lines);

// Lines separated by line feeds, none after the last.
std::string join_lines(const std::vector<std::string_view>& lines);

inline bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

}  // namespace duskloom::shader::text
