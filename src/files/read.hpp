// Reading whole files of bounded size without ever waiting on a pipe or a device: the shader
// file and the compile cache's entries.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace duskloom::files {

// The cause given for a file with more than `limit` bytes.
std::string too_large_text(std::size_t limit);

// Reads `fd` to its end, `expected` being a hint of the size. Stops and fails as soon as more
// than `limit` bytes came, whatever the file claimed its size was (/proc files say 0, a file may
// grow while it is read).
Result<std::string> read_at_most(int fd, std::size_t limit, std::size_t expected = 0);

// The whole of a regular file of at most `limit` bytes, opened without waiting (a pipe or a
// device is refused, never waited on). Fails with the system's error, or when the file is of
// another kind or too large.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit);

}  // namespace duskloom::files
