// Text on its way to a terminal: the bytes that could steer the terminal shown as escapes, and
// lines quoted from a file cut to a line's worth.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace duskloom::terminal {

// How wide a line quoted from a file may be, in columns.
inline constexpr std::size_t line_columns = 200;

// `text` with every byte that a terminal could take as a command, or that is not text, shown as
// "\x" and two lower-case hex digits ("\x1b" for ESC): the C0 controls except tab and line feed,
// DEL, both bytes of each C1 control (U+0080 to U+009F, "\xc2\x9b"), and each byte of a sequence
// that is not well-formed UTF-8. Everything else stays as it is, backslashes too, so that ordinary
// text is unchanged; what comes out has nothing left to escape.
std::string escape_controls(std::string_view text);

// `text` as escape_controls shows it, with every line (line feeds are kept) that would take more
// than `columns` columns cut at a character boundary and ended with "…", which fits within the
// `columns`. A character takes one column, a tab eight, an escaped byte four.
std::string cut_lines(std::string_view text, std::size_t columns = line_columns);

}  // namespace duskloom::terminal
