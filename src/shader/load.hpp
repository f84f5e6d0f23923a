// Pieces of shader loading, exposed for testing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace duskloom::shader {

// The bytes after the final "." of the path's last file-name component, or nothing when
// that component has no such "." (no dot, or only a leading one) or there is no
// file-name component at all (for example a path ending in "..").
std::optional<std::string> file_extension(const std::filesystem::path& path);

// The largest shader file read: 4 MiB. Hand-written shaders are a few KiB and the largest
// generated ones some hundreds; a bigger file is a wrong path, and reading it whole (let alone
// adapting and compiling it) would only cost time and memory.
inline constexpr std::size_t max_file_size = 4 * 1024 * 1024;

// The whole file as text. Only a regular file of at most `max_file_size` bytes is read; it is
// opened without waiting (a pipe is refused, never waited on). Fails with the system's error, or
// when the file is of another kind, too large or not valid UTF-8.
Result<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace duskloom::shader
