// The text of one log line and the choice of colour. Pure functions.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "log/log.hpp"

namespace duskloom::log {

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view level_name(Level level) noexcept;

// "2025-01-31T12:00:00Z".
std::string format_timestamp(std::chrono::sys_seconds time);

// One complete line, ending in a line feed:
// "[2025-01-31T12:00:00Z INFO  duskloom::wayland] message". Further lines of the
// message are indented by four spaces, and its control bytes are shown escaped (see
// terminal::escape_controls). With colour, the level name and the two brackets carry ANSI
// styles.
std::string format_record(Level level, std::string_view target, std::string_view message,
                          std::chrono::sys_seconds time, bool colour);

// DUSKLOOM_LOG_STYLE: "always" and "never" decide; anything else, or unset (null),
// follows whether standard error is a terminal.
bool use_colour(const char* style, bool stderr_is_terminal) noexcept;

}  // namespace duskloom::log
