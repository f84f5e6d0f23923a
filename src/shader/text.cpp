#include "shader/text.hpp"

#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace duskloom::shader::text {

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t pos = 0;
    std::size_t word_start = 0;
    bool in_word = false;
    while (pos < text.size()) {
        std::size_t n = unicode::white_space_at(text, pos);
        if (n > 0) {
            if (in_word)
                result.push_back(text.substr(word_start, pos - word_start));
            in_word = false;
            pos += n;
        } else {
            if (!in_word)
                word_start = pos;
            in_word = true;
            auto decoded = utf8::decode(text, pos);
            pos += decoded ? decoded->length : 1;
        }
    }
    if (in_word)
        result.push_back(text.substr(word_start));
    return result;
}

long brace_balance(std::string_view line) {
    long balance = 0;
    for (char c : line) {
        if (c == '{')
            ++balance;
        else if (c == '}')
            --balance;
    }
    return balance;
}

std::string join_terminated(const std::vector<std::string_view>& lines) {
    std::string out;
    for (auto line : lines) {
        out.append(line);
        out.push_back('\n');
    }
    return out;
}

std::string join_lines(const std::vector<std::string_view>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out.push_back('\n');
        out.append(lines[i]);
    }
    return out;
}

}  // namespace duskloom::shader::text
