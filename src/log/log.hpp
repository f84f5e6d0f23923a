// The process-wide leveled logger. Records go to standard error, filtered by
// DUSKLOOM_LOG and coloured according to DUSKLOOM_LOG_STYLE.
#pragma once

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace duskloom::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

// Targets of the program's records.
inline constexpr std::string_view wayland = "duskloom::wayland";
inline constexpr std::string_view renderer = "duskloom::renderer";

// Reads the environment and installs the logger. Called once, first thing in main.
void init();

// Whether a record of this level and target passes the level directives.
bool enabled(Level level, std::string_view target);

// Writes one record (the message filter is applied here).
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void record(Level level, std::string_view target, fmt::format_string<Args...> format,
            Args&&... args) {
    if (enabled(level, target))
        write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    record(Level::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    record(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    record(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    record(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    record(Level::Trace, target, format, std::forward<Args>(args)...);
}

}  // namespace duskloom::log
