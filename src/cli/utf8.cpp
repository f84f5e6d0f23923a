/*
 * Checks UTF-8 by byte ranges, one sequence at a time, without computing code points. step()
 * judges the sequence at a position and tells how far to advance; is_utf8() stops at the first bad
 * one, while lossy_utf8() replaces it and goes on. Both loops end because a step consumes at least
 * one byte.
 */
#include "cli/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace duskloom::cli {

namespace {

struct Step {
    std::size_t length;  // bytes consumed
    bool valid;
};

// Reads one sequence at `pos`. An ill-formed sequence consumes its longest well-formed prefix
// (at least one byte), so each ill-formed part becomes exactly one replacement character.
Step step(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    // Read without a bounds check, so callers must keep pos below text.size().
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80)
        return {1, true};

    std::size_t need = 0;
    // These bounds apply to the second byte only. Raising low after E0 and F0 excludes overlong
    // forms; lowering high after ED excludes surrogates, and after F4 values above U+10FFFF.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {1, false};
    }

    for (std::size_t k = 1; k <= need; ++k) {
        if (pos + k >= text.size())
            return {k, false};
        const std::uint8_t b = byte(pos + k);
        const std::uint8_t lo = k == 1 ? low : 0x80;
        const std::uint8_t hi = k == 1 ? high : 0xBF;
        // The offending byte is not consumed, as it may start a new sequence: E2 82 41 returns
        // length 2, and the 41 survives as "A".
        if (b < lo || b > hi)
            return {k, false};
    }
    return {need + 1, true};
}

}  // namespace

bool is_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const Step s = step(text, pos);
        if (!s.valid)
            return false;
        pos += s.length;
    }
    return true;
}

std::string lossy_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Step s = step(text, pos);
        if (s.valid)
            out.append(text.substr(pos, s.length));
        else
            out.append("\xEF\xBF\xBD");
        pos += s.length;
    }
    return out;
}

}  // namespace duskloom::cli
