/*
 * Maps a layer name in any letter case to its Layer: ICU folds the name to lower case, then a
 * linear search over a fixed table looks for an exact match.
 */
#include "cli/layer_name.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

namespace duskloom::cli {

namespace {

// Full Unicode lower-casing, independent of the user's locale.
std::string to_lower(std::string_view text) {
    // ICU's StringPiece takes a 32-bit length, so a larger size would be cut down by the cast
    // below.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return std::string(text);  // far longer than any layer name; cannot match anyway
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

}  // namespace

Result<Layer> parse_layer(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, Layer>, 4> layers{{
        {"background", Layer::Background},
        {"bottom", Layer::Bottom},
        {"top", Layer::Top},
        {"overlay", Layer::Overlay},
    }};
    const std::string lower = to_lower(name);
    for (const auto& [text, layer] : layers) {
        if (lower == text)
            return layer;
    }
    // The message shows the lower-cased name, not the typed one: "Top " fails with 'top ' because
    // the trailing space still counts.
    return fail("unknown layer '{}' (valid: background, bottom, top, overlay)", lower);
}

}  // namespace duskloom::cli
