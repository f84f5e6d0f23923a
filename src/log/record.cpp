/*
 * Builds the text of a log line and decides whether it carries colour. format_record joins time,
 * level, target and message, with the help of format_timestamp and level_name; the caller settles
 * its colour flag beforehand through use_colour. Nothing here writes output or keeps state.
 */
#include "log/record.hpp"

#include <cstring>

#include <fmt/format.h>

#include "text/terminal.hpp"

namespace duskloom::log {
namespace {

constexpr std::string_view reset = "\x1b[0m";
constexpr std::string_view bright_black = "\x1b[90m";

std::string_view level_style(Level level) noexcept {
    switch (level) {
        case Level::Error:
            return "\x1b[1m\x1b[31m";  // bold red
        case Level::Warn:
            return "\x1b[33m";  // yellow
        case Level::Info:
            return "\x1b[32m";  // green
        case Level::Debug:
            return "\x1b[34m";  // blue
        case Level::Trace:
            return "\x1b[36m";  // cyan
    }
    return "";
}

}  // namespace

std::string_view level_name(Level level) noexcept {
    switch (level) {
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
    }
    return "?";
}

std::string format_timestamp(std::chrono::sys_seconds time) {
    using namespace std::chrono;
    // Rounding down, not toward zero, keeps the time of day within 0 to 24 hours even before 1970:
    // one second before the epoch is 23:59:59 of the previous day.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", int(date.year()),
                       unsigned(date.month()), unsigned(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count());
}

std::string format_record(Level level, std::string_view target, std::string_view message,
                          std::chrono::sys_seconds time, bool colour) {
    std::string line;
    // An estimate, not a limit: the fixed parts take 31 bytes without colour, and the string grows
    // if styles, escapes or indents need more.
    line.reserve(48 + target.size() + message.size());
    const auto bracket = [&](char c) {
        if (colour) {
            line += bright_black;
            line += c;
            line += reset;
        } else {
            line += c;
        }
    };

    bracket('[');
    line += format_timestamp(time);
    line += ' ';
    if (colour)
        line += level_style(level);
    // The padding counts the name alone, not the style codes, so targets line up with or without
    // colour.
    line += fmt::format("{:<5}", level_name(level));
    if (colour)
        line += reset;
    line += ' ';
    line += target;
    bracket(']');
    line += ' ';
    // The message may quote a file or another program: it must not steer the terminal. The
    // styles above are the logger's own.
    for (const char c : terminal::escape_controls(message)) {
        // A message of "a", a line feed and "b" gets four spaces before "b", which sets it apart
        // from the start of the next record.
        line += c;
        if (c == '\n')
            line += "    ";
    }
    line += '\n';
    return line;
}

bool use_colour(const char* style, bool stderr_is_terminal) noexcept {
    // strcmp needs a non-null string, so the null check comes first. The match is exact: "Always"
    // falls through to the terminal test.
    if (style != nullptr && std::strcmp(style, "always") == 0)
        return true;
    if (style != nullptr && std::strcmp(style, "never") == 0)
        return false;
    return stderr_is_terminal;
}

}  // namespace duskloom::log
