// UTF-8 decoding, validation and lossy display of byte strings that may not be UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace duskloom::utf8 {

// One decoded code point and the number of bytes it took.
struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// Decodes the well-formed sequence starting at `pos`, or nothing when the bytes there are
// not a complete, shortest-form encoding of a scalar value.
std::optional<Decoded> decode(std::string_view bytes, std::size_t pos);

// Decodes the well-formed sequence that ends right before `end`, or nothing.
std::optional<Decoded> decode_before(std::string_view bytes, std::size_t end);

// True when every byte belongs to a well-formed sequence.
bool is_valid(std::string_view bytes);

// The bytes with every maximal ill-formed subsequence replaced by one U+FFFD.
std::string to_lossy(std::string_view bytes);

}  // namespace duskloom::utf8
