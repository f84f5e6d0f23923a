// Pieces of shader loading, exposed for testing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace duskloom::shader {

// The bytes after the final "." of the path's last file-name component, or nothing when
// that component has no such "." (no dot, or only a leading one) or there is no
// file-name component at all (for example a path ending in "..").
std::optional<std::string> file_extension(const std::filesystem::path& path);

// The whole file as text; fails with the system's error or when it is not valid UTF-8.
Result<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace duskloom::shader
