/*
 * Turns a source position into display text through the project's file list.
 */
#include "project/project.hpp"

#include <fmt/format.h>

namespace duskloom::project {

std::string where(const Project& project, SourceLine line) {
    // at() throws std::out_of_range for an index past the last file.
    const std::string& shown = project.files.at(line.file).shown;
    if (line.line == 0)
        return shown;
    return fmt::format("{}:{}", shown, line.line);
}

}  // namespace duskloom::project
