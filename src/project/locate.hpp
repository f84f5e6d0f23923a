// Paths written in a project's files: what they name, where they are looked for and what kind
// of file they lead to.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace duskloom::project {

// The path that `written` names: "file://" taken off once (and then its "%XX" escapes decoded, as
// in any file URI), backslashes made slashes. Fails for the address of anything to download
// ("https://...", any scheme but file).
Result<std::string> local_path(std::string_view written);

// The folders a project looks in for what its files name, after the folder of the file that
// names it: the main file's own folder, then each folder above it up to the root (where the
// editor's workspace folder would be).
std::vector<std::filesystem::path> root_folders(const std::filesystem::path& main_file);

// Where `path` may be, in the order tried, each once:
// - an absolute path as it is;
// - the path under `holder_folder` (the folder of the file that names it);
// - the path under each of `roots`.
// An absolute path is also tried under the folders, without its leading "/" (so that
// "file:///./tex.png" finds tex.png beside the file), and then each of its ends, from the
// longest of at most 8 parts: a path written on another machine ("/home/them/proj/tex/a.png",
// "D:/proj/tex/a.png", whose drive is never tried as it is) still finds the project's
// "tex/a.png". A relative path is never taken from the working directory, which says nothing
// about a wallpaper's files. Places whose path is too long to exist are left out.
std::vector<std::filesystem::path> candidate_paths(const std::string& path,
                                                   const std::filesystem::path& holder_folder,
                                                   const std::vector<std::filesystem::path>& roots);

// The first of `candidates` that exists and is not a folder; failing that, the first whose folder
// holds one file of the same name in other case.
std::optional<std::filesystem::path> first_existing(
    const std::vector<std::filesystem::path>& candidates);

// The path in display form: as it is, its bytes made valid UTF-8.
std::string shown_path(const std::filesystem::path& path);

// Places for a message, such as where a file was looked for: the first few, each cut to a line's
// worth, then how many more there were ("a, b, c, d and 12 more places").
std::string place_list(const std::vector<std::string>& places);

// A path as written in a file, cut to a line's worth for a message.
std::string shown_written(std::string_view written);

// What a file is, by its name's extension (any case).
enum class FileKind { Image, Audio, Video, Shader };
FileKind file_kind(const std::filesystem::path& path);

// Whether an image file's rows are flipped on load: all but DDS files, which are stored the way
// the GPU reads them.
bool flipped_on_load(const std::filesystem::path& path);

// `text` with the ASCII capitals made small, for names that may be written in any case.
std::string ascii_lower(std::string_view text);

// The same file, whatever path leads to it: its canonical path, or the absolute normal form
// of `path` when it cannot be resolved.
std::string file_identity(const std::filesystem::path& path);

}  // namespace duskloom::project
