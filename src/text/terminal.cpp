#include "text/terminal.hpp"

#include <optional>

#include "text/utf8.hpp"

namespace duskloom::terminal {
namespace {

constexpr std::string_view ellipsis = "\u2026";
constexpr std::size_t escaped_columns = 4;
constexpr std::size_t tab_columns = 8;

// One piece of the text: a character shown as it is, or bytes shown escaped.
struct Piece {
    std::size_t length;
    bool escaped;
};

bool is_c0_control(unsigned char byte) {
    return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f;
}

Piece piece_at(std::string_view text, std::size_t pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80)
        return {1, is_c0_control(byte)};
    const auto decoded = utf8::decode(text, pos);
    if (!decoded)
        return {1, true};
    return {decoded->length, decoded->code_point <= 0x9f};
}

void append_escaped(std::string& out, std::string_view bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 0xf];
    }
}

std::size_t columns_of(std::string_view text, Piece piece, std::size_t pos) {
    if (piece.escaped)
        return escaped_columns * piece.length;
    return text[pos] == '\t' ? tab_columns : 1;
}

// Appends one line (no line feed) as escape_controls shows it, cut to `columns`.
void append_line(std::string& out, std::string_view line, std::size_t columns) {
    // Where the line is cut if it does not fit: the last place at which the ellipsis still fits.
    std::optional<std::size_t> cut_at;
    std::size_t used = 0;
    for (std::size_t pos = 0; pos < line.size();) {
        const Piece piece = piece_at(line, pos);
        const std::size_t width = columns_of(line, piece, pos);
        if (used + width + 1 > columns && !cut_at)
            cut_at = out.size();
        if (used + width > columns) {
            out.resize(*cut_at);
            out += ellipsis;
            return;
        }
        if (piece.escaped)
            append_escaped(out, line.substr(pos, piece.length));
        else
            out += line.substr(pos, piece.length);
        used += width;
        pos += piece.length;
    }
}

}  // namespace

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Piece piece = piece_at(text, pos);
        if (piece.escaped)
            append_escaped(out, text.substr(pos, piece.length));
        else
            out += text.substr(pos, piece.length);
        pos += piece.length;
    }
    return out;
}

std::string cut_lines(std::string_view text, std::size_t columns) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t start = 0;;) {
        const auto end = text.find('\n', start);
        append_line(out, text.substr(start, end - start), columns);
        if (end == std::string_view::npos)
            return out;
        out += '\n';
        start = end + 1;
    }
}

}  // namespace duskloom::terminal
