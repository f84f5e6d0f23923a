// Parsing of the DUSKLOOM_LOG filter value and the per-record decisions made
// from it. Everything here is plain data in, plain data out.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.hpp"

namespace duskloom::log {

// The most verbose level a directive lets through; Off lets nothing through.
enum class LevelFilter { Off = 0, Error, Warn, Info, Debug, Trace };

// "off", "error", "warn", "info", "debug" or "trace" in any ASCII letter case.
std::optional<LevelFilter> parse_level_filter(std::string_view text);

// One comma-separated piece of the filter value. Without a target it applies to
// every target; with one, to every target that starts with it.
struct Directive {
    std::optional<std::string> target;
    LevelFilter level;

    bool operator==(const Directive&) const = default;
};

class Filter {
  public:
    // An empty list means "errors only". Later directives replace earlier ones
    // with the same target.
    explicit Filter(const std::vector<Directive>& directives,
                    std::optional<std::regex> message_filter = std::nullopt);

    // Whether the level directives let a record through. Allocation-free.
    bool enabled(Level level, std::string_view target) const noexcept;

    // Whether the message passes the optional "/regex" part.
    bool message_passes(std::string_view message) const;

    // Most verbose level any directive allows.
    LevelFilter max_level() const noexcept { return max_level_; }
    // Effective directives, shortest target first (matched from the back).
    const std::vector<Directive>& directives() const noexcept { return directives_; }
    bool has_message_filter() const noexcept { return message_filter_.has_value(); }

  private:
    std::vector<Directive> directives_;
    std::optional<std::regex> message_filter_;
    LevelFilter max_level_ = LevelFilter::Off;
};

struct ParsedFilter {
    Filter filter;
    // Complete lines for standard error, without the line feed,
    // e.g. for "x=loud": "warning: invalid logging spec 'loud', ignoring it".
    std::vector<std::string> warnings;
};

// Parses a filter value such as "info,duskloom::renderer=trace/frame \d+".
ParsedFilter parse_filter(std::string_view value);

// The filter for the raw environment value: unset (null) or not valid UTF-8
// means "info".
ParsedFilter filter_from_env(const char* value);

}  // namespace duskloom::log
