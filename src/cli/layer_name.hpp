// The layer named on the command line.
#pragma once

#include <string_view>

#include "base/error.hpp"
#include "base/layer.hpp"

namespace duskloom::cli {

// Lower-cases `name` (full Unicode case mapping, nothing trimmed) and matches it against the
// four layer names.
Result<Layer> parse_layer(std::string_view name);

}  // namespace duskloom::cli
