// Gathering a pass's text line by line, each line with the place it comes from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "project/project.hpp"
#include "shader/load.hpp"

namespace duskloom::project {

// The largest text of one pass, included files and Common code counted: as large as one
// shader file may be.
inline constexpr std::size_t max_pass_text = shader::max_file_size;

struct PassText {
    std::string text;
    std::vector<SourceLine> lines;

    void add(std::string_view line, SourceLine from) {
        text.append(line);
        text += '\n';
        lines.push_back(from);
    }
    bool too_large() const { return text.size() > max_pass_text; }
};

// Many exported shaders start with a UTF-8 byte-order mark, which no compiler wants.
inline void drop_byte_order_mark(std::string& text) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    if (text.starts_with(mark))
        text.erase(0, mark.size());
}

}  // namespace duskloom::project
