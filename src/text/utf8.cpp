#include "text/utf8.hpp"

namespace duskloom::utf8 {

namespace {

// How many bytes of a well-formed sequence start at `pos`: the full length when the
// sequence is complete, otherwise the length of the longest valid prefix (0 when the
// first byte cannot start a sequence), with `complete` saying which.
struct Prefix {
    std::size_t length;
    bool complete;
};

Prefix valid_prefix(std::string_view bytes, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80)
        return {1, true};
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {0, false};
    }
    std::size_t got = 1;
    while (got < need) {
        if (pos + got >= bytes.size())
            return {got, false};
        unsigned char next = byte(pos + got);
        if (got == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF))
            return {got, false};
        ++got;
    }
    return {need, true};
}

char32_t assemble(std::string_view bytes, std::size_t pos, std::size_t length) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[pos + i]); };
    if (length == 1)
        return byte(0);
    char32_t value = byte(0) & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i)
        value = (value << 6) | (byte(i) & 0x3F);
    return value;
}

}  // namespace

std::optional<Decoded> decode(std::string_view bytes, std::size_t pos) {
    if (pos >= bytes.size())
        return std::nullopt;
    Prefix prefix = valid_prefix(bytes, pos);
    if (!prefix.complete)
        return std::nullopt;
    return Decoded{assemble(bytes, pos, prefix.length), prefix.length};
}

std::optional<Decoded> decode_before(std::string_view bytes, std::size_t end) {
    // A sequence is at most four bytes long; try each possible start.
    for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
        std::size_t start = end - length;
        auto lead = static_cast<unsigned char>(bytes[start]);
        if (length < 4 && (lead & 0xC0) == 0x80)
            continue;
        auto decoded = decode(bytes, start);
        if (decoded && decoded->length == length)
            return decoded;
        return std::nullopt;
    }
    return std::nullopt;
}

bool is_valid(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        Prefix prefix = valid_prefix(bytes, pos);
        if (!prefix.complete)
            return false;
        pos += prefix.length;
    }
    return true;
}

std::string to_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        Prefix prefix = valid_prefix(bytes, pos);
        if (prefix.complete) {
            out.append(bytes.substr(pos, prefix.length));
            pos += prefix.length;
        } else {
            out.append("\xEF\xBF\xBD");
            pos += prefix.length == 0 ? 1 : prefix.length;
        }
    }
    return out;
}

}  // namespace duskloom::utf8
