#include "shader/text.hpp"

#include <algorithm>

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

std::string replace_all(std::string_view source, std::string_view from, std::string_view to) {
    if (from.empty())
        return std::string(source);
    std::string out;
    std::size_t pos = 0;
    for (std::size_t found; (found = source.find(from, pos)) != std::string_view::npos;) {
        out.append(source.substr(pos, found - pos));
        out.append(to);
        pos = found + from.size();
    }
    out.append(source.substr(pos));
    return out;
}

std::size_t count_line_feeds(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

MappedText file_text(std::string_view text) {
    MappedText mapped{std::string(text), {}};
    const std::size_t pieces = count_line_feeds(text) + 1;
    mapped.origins.reserve(pieces);
    for (std::size_t line = 1; line <= pieces; ++line)
        mapped.origins.push_back(line);
    return mapped;
}

MappedText generated_text(std::string_view text) {
    return MappedText{std::string(text),
                      std::vector<LineOrigin>(count_line_feeds(text) + 1, generated_line)};
}

std::vector<MappedLine> split_mapped_lines(const MappedText& text) {
    auto lines = split_lines(std::string_view(text.text));
    std::vector<MappedLine> mapped;
    mapped.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        mapped.push_back({std::string(lines[i]), text.origins[i]});
    return mapped;
}

MappedText join_mapped_terminated(const std::vector<MappedLine>& lines) {
    MappedText out;
    out.origins.reserve(lines.size() + 1);
    for (const auto& line : lines) {
        out.text.append(line.text);
        out.text.push_back('\n');
        out.origins.push_back(line.origin);
    }
    out.origins.push_back(generated_line);
    return out;
}

MappedText join_mapped_lines(const std::vector<MappedLine>& lines) {
    if (lines.empty())
        return generated_text("");
    MappedText out;
    out.origins.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out.text.push_back('\n');
        out.text.append(lines[i].text);
        out.origins.push_back(lines[i].origin);
    }
    return out;
}

void append(MappedText& text, const MappedText& tail) {
    text.text.append(tail.text);
    auto& joined = text.origins.back();
    if (joined == generated_line)
        joined = tail.origins.front();
    text.origins.insert(text.origins.end(), tail.origins.begin() + 1, tail.origins.end());
}

std::vector<LineOrigin> line_origins(const MappedText& text) {
    const std::size_t lines = split_lines(std::string_view(text.text)).size();
    return std::vector<LineOrigin>(text.origins.begin(),
                                   text.origins.begin() + static_cast<std::ptrdiff_t>(lines));
}

}  // namespace duskloom::shader::text
