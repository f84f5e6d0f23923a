#include "project/warnings.hpp"

#include <fmt/format.h>

#include "text/terminal.hpp"

namespace duskloom::project {

namespace {

// A warning's longest line, in columns: it quotes names and paths from the files, which may be
// of any length.
constexpr std::size_t max_columns = 4 * terminal::line_columns;

}  // namespace

void Warnings::add(const std::string& file, const std::string& kind, std::string text) {
    auto [count, first] = counts_.try_emplace({file, kind}, 0);
    if (first)
        order_.push_back(count->first);
    if (++count->second <= kept_per_kind)
        kept_.push_back(terminal::cut_lines(text, max_columns));
}

std::vector<std::string> Warnings::lines() const {
    std::vector<std::string> lines = kept_;
    for (const auto& key : order_) {
        const std::size_t count = counts_.at(key);
        if (count > kept_per_kind)
            lines.push_back(fmt::format("{}: {} more warnings of this kind are left out ({})",
                                        key.first, count - kept_per_kind, key.second));
    }
    return lines;
}

}  // namespace duskloom::project
