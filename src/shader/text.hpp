// The line-oriented text model the GLSL adaptation works on: lines, Unicode white space,
// words, brace balance and the two ways of putting lines back together.
#pragma once

#include <cstddef>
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

// `source` with every occurrence of `from` replaced by `to`, left to right, each occurrence
// found after the previous one ends. An empty `from` replaces nothing.
std::string replace_all(std::string_view source, std::string_view from, std::string_view to);

// The line feeds in `text`.
std::size_t count_line_feeds(std::string_view text);

// Where a line of a rewritten text comes from: a line of the shader file, counted from 1, or
// `generated_line` for a line the program wrote itself.
using LineOrigin = std::size_t;
inline constexpr LineOrigin generated_line = 0;

// A text together with the origin of each of its pieces between line feeds: `origins` has one
// entry more than `text` has line feeds. The entry of the empty piece after a final line feed
// only matters when more text is appended (see `append`).
struct MappedText {
    std::string text;
    std::vector<LineOrigin> origins;
};

// One line with its origin.
struct MappedLine {
    std::string text;
    LineOrigin origin;
};

// The file's own text: each piece's origin is its line number.
MappedText file_text(std::string_view text);
// Text the program writes: every piece is generated.
MappedText generated_text(std::string_view text);

// `split_lines` keeping each line's origin.
std::vector<MappedLine> split_mapped_lines(const MappedText& text);
// `join_terminated` and `join_lines` keeping each line's origin.
MappedText join_mapped_terminated(const std::vector<MappedLine>& lines);
MappedText join_mapped_lines(const std::vector<MappedLine>& lines);

// Appends `tail`. Where the last piece of `text` and the first of `tail` become one line, that
// line keeps the origin of the first one that came from the file.
void append(MappedText& text, const MappedText& tail);

// The origin of every line of `split_lines(text.text)`.
std::vector<LineOrigin> line_origins(const MappedText& text);

}  // namespace duskloom::shader::text
