// What a shader check tells the program that started it, as bytes on a pipe: passed, or the
// error with its causes. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace duskloom::check {

// Each string is its length in decimal, a line feed and its bytes: first "passed" or "failed",
// then for a failure the message, the number of causes and each cause.
std::string encode_outcome(const Result<void>& outcome);
// The outcome `bytes` hold, or nothing when they are not a whole record.
std::optional<Result<void>> decode_outcome(std::string_view bytes);

}  // namespace duskloom::check
