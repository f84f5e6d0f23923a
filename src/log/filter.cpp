/*
 * Turns a text value into level directives and an optional message regex, then answers for a
 * record whether it may be logged. parse_filter cuts the text into pieces and gathers directives
 * and warnings; a bad directive costs a warning and leaves the others in force. The Filter
 * constructor merges duplicates and sorts the rest, and enabled relies on that order to let the
 * most specific target decide.
 */
#include "log/filter.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace duskloom::log {
namespace {

// Cuts at every separator and keeps empty parts: "a,,b" gives three, and an empty text gives one,
// so sections[0] and parts[0] in parse_filter always exist. The parts are views into the text and
// must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        if (at == std::string_view::npos) {
            parts.push_back(text);
            return parts;
        }
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

std::string_view regex_problem(std::regex_constants::error_type code) {
    using namespace std::regex_constants;
    switch (code) {
        case error_collate:
            return "invalid collating element name";
        case error_ctype:
            return "invalid character class name";
        case error_escape:
            return "invalid escape sequence";
        case error_backref:
            return "invalid back reference";
        case error_brack:
            return "unclosed character class";
        case error_paren:
            return "unbalanced parenthesis";
        case error_brace:
            return "unbalanced brace";
        case error_badbrace:
            return "invalid repetition count";
        case error_range:
            return "invalid character range";
        case error_space:
        case error_stack:
            return "not enough memory to compile the expression";
        case error_badrepeat:
            return "repetition operator without an operand";
        case error_complexity:
            return "expression too complex";
        default:
            return "malformed expression";
    }
}

std::string warning(std::string_view problem) {
    return fmt::format("warning: {}, ignoring it", problem);
}

void insert_directive(std::vector<Directive>& directives, Directive directive) {
    // Two missing targets compare equal, so at most one directive without a target remains: in
    // "warn,info" the second takes the place of the first.
    const auto same = std::find_if(directives.begin(), directives.end(), [&](const Directive& d) {
        return d.target == directive.target;
    });
    if (same != directives.end())
        *same = std::move(directive);
    else
        directives.push_back(std::move(directive));
}

}  // namespace

std::optional<LevelFilter> parse_level_filter(std::string_view text) {
    // The position in this list is the LevelFilter value, so the order must match the enum: "warn"
    // is at 2, which is LevelFilter::Warn.
    static constexpr std::array<std::string_view, 6> names = {"off",  "error", "warn",
                                                              "info", "debug", "trace"};
    for (std::size_t i = 0; i < names.size(); ++i)
        if (equals_ignoring_ascii_case(text, names[i]))
            return static_cast<LevelFilter>(i);
    return std::nullopt;
}

Filter::Filter(const std::vector<Directive>& directives, std::optional<std::regex> message_filter)
    : message_filter_(std::move(message_filter)) {
    for (const auto& directive : directives)
        insert_directive(directives_, directive);
    if (directives_.empty())
        directives_.push_back(Directive{std::nullopt, LevelFilter::Error});
    // Longest target last: lookups walk from the back and stop at the first match.
    std::stable_sort(
        directives_.begin(), directives_.end(), [](const Directive& a, const Directive& b) {
            // A directive without a target counts as length 0, so enabled tries it after every
            // non-empty target.
            return (a.target ? a.target->size() : 0) < (b.target ? b.target->size() : 0);
        });
    // The highest level lets enabled turn down a record that no directive could pass without
    // walking the list.
    for (const auto& directive : directives_)
        max_level_ = std::max(max_level_, directive.level);
}

bool Filter::enabled(Level level, std::string_view target) const noexcept {
    // Level and LevelFilter share their numbers from Error = 1 to Trace = 5, so they compare as
    // integers; Off is 0, below every level.
    const int wanted = static_cast<int>(level);
    if (wanted > static_cast<int>(max_level_))
        return false;
    for (auto it = directives_.rbegin(); it != directives_.rend(); ++it) {
        if (it->target && !target.starts_with(*it->target))
            continue;
        // The first match decides even when it refuses. With "info,duskloom::renderer=trace", a
        // Debug record (4) of duskloom::renderer passes against 5, while one of duskloom::wayland
        // meets only the 3 of info and is refused.
        return wanted <= static_cast<int>(it->level);
    }
    // When every directive names some other target, the record is refused.
    return false;
}

bool Filter::message_passes(std::string_view message) const {
    if (!message_filter_)
        return true;
    // A search, not a full match: the expression may match anywhere in the message.
    return std::regex_search(message.begin(), message.end(), *message_filter_);
}

ParsedFilter parse_filter(std::string_view value) {
    std::vector<Directive> directives;
    std::vector<std::string> warnings;

    const auto sections = split(value, '/');
    if (sections.size() > 2) {
        warnings.push_back(
            warning(fmt::format("invalid logging spec '{}' (too many '/'s)", value)));
        // The list is still empty here, so the filter falls back to errors only.
        return ParsedFilter{Filter(directives), std::move(warnings)};
    }

    for (const auto piece : split(sections[0], ',')) {
        const auto directive = unicode::trim(piece);
        if (directive.empty())
            continue;
        const auto parts = split(directive, '=');
        if (parts.size() == 1) {
            // A level for every target, or a target with every level.
            if (const auto level = parse_level_filter(directive))
                directives.push_back(Directive{std::nullopt, *level});
            else
                directives.push_back(Directive{std::string(directive), LevelFilter::Trace});
        } else if (parts.size() == 2) {
            const auto level_text = unicode::trim(parts[1]);
            if (level_text.empty()) {
                // "x=" means the same as "x" alone: every level.
                directives.push_back(Directive{std::string(parts[0]), LevelFilter::Trace});
            } else if (const auto level = parse_level_filter(level_text)) {
                directives.push_back(Directive{std::string(parts[0]), *level});
            } else {
                warnings.push_back(warning(fmt::format("invalid logging spec '{}'", level_text)));
            }
        } else {
            warnings.push_back(warning(fmt::format("invalid logging spec '{}'", directive)));
        }
    }

    std::optional<std::regex> message_filter;
    if (sections.size() == 2) {
        try {
            // When the expression does not compile, the optional stays empty, so messages are not
            // filtered, while the level directives still apply.
            message_filter.emplace(std::string(sections[1]), std::regex::ECMAScript);
        } catch (const std::regex_error& error) {
            warnings.push_back(warning(fmt::format("invalid regex filter - {} in '{}'",
                                                   regex_problem(error.code()), sections[1])));
        }
    }
    return ParsedFilter{Filter(directives, std::move(message_filter)), std::move(warnings)};
}

ParsedFilter filter_from_env(const char* value) {
    // Parsing "info" rather than an empty text matters: an empty list of directives would let only
    // errors through.
    if (value == nullptr || !utf8::is_valid(value))
        return parse_filter("info");
    return parse_filter(value);
}

}  // namespace duskloom::log
