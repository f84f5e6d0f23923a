// Warnings about a project's files, kept short: a file that repeats one mistake a hundred
// thousand times gets a few lines about it and one that says how many more there were.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace duskloom::project {

class Warnings {
  public:
    // How many warnings of one kind about one file are kept.
    static constexpr std::size_t kept_per_kind = 3;

    // Adds `text`, a warning of the kind `kind` (a few words: "iChannel lines set again")
    // about `file`; past the first few of its kind about that file it is only counted.
    void add(const std::string& file, const std::string& kind, std::string text);

    // The warnings kept, in the order they came, then for each kind that had more, one line:
    // "FILE: N more warnings of this kind are left out (KIND)".
    std::vector<std::string> lines() const;

  private:
    std::vector<std::string> kept_;
    // Per file and kind: how many came, in the order the kinds first came.
    std::map<std::pair<std::string, std::string>, std::size_t> counts_;
    std::vector<std::pair<std::string, std::string>> order_;
};

}  // namespace duskloom::project
