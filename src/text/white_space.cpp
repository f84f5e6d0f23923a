#include "text/white_space.hpp"

#include "text/utf8.hpp"

namespace duskloom::unicode {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::size_t white_space_at(std::string_view text, std::size_t pos) {
    auto decoded = utf8::decode(text, pos);
    return decoded && is_white_space(decoded->code_point) ? decoded->length : 0;
}

namespace {

// Length of the white-space character ending right before `end`, or 0.
std::size_t white_space_before(std::string_view text, std::size_t end) {
    auto decoded = utf8::decode_before(text, end);
    return decoded && is_white_space(decoded->code_point) ? decoded->length : 0;
}

}  // namespace

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t n = white_space_at(text, begin);
        if (n == 0)
            break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t n = white_space_before(text, end);
        if (n == 0)
            break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

}  // namespace duskloom::unicode
