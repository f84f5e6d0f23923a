// Changes to the files a shader is read from, as a descriptor for the loop (inotify). Editors
// save in several ways — writing the file in place, writing a new file and renaming it over the
// old, deleting and creating — so each file is watched through its folder, by name, and so is
// every link on the way to it: a link that is pointed elsewhere is a change too.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace duskloom::watch {

// The folders to watch and, in each, the names whose changes count: for each file, its own
// folder and name, and where it is a symbolic link (or lies in a linked folder), those of every
// link on the way to the file it names, at most 40 links deep. Paths are made absolute against
// `base`.
std::map<std::filesystem::path, std::set<std::string>> watch_targets(
    std::span<const std::filesystem::path> files, const std::filesystem::path& base);

class FileWatch {
  public:
    static Result<FileWatch> create();

    // Watches these files from now on, in place of those before. A folder that is gone is
    // watched for through the nearest folder above it that is there; one that cannot be watched
    // (not readable) is left out, with the reason in the debug log.
    void watch(std::span<const std::filesystem::path> files);

    // Readable when something happened in a watched folder.
    int fd() const { return fd_.get(); }
    // Takes what happened; true when a watched name was written, created, removed, renamed to
    // or from, or its folder went away.
    bool take_changes();

  private:
    UniqueFd fd_;
    // Watch descriptors and the names that count in each folder.
    std::map<int, std::set<std::string>> names_;
};

}  // namespace duskloom::watch
