// The process-wide leveled logger. Records go to standard error, filtered by
// DUSKLOOM_LOG and coloured according to DUSKLOOM_LOG_STYLE.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace duskloom::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

// Targets of the program's records.
inline constexpr std::string_view wayland = "duskloom::wayland";
inline constexpr std::string_view renderer = "duskloom::renderer";
inline constexpr std::string_view image = "duskloom::image";
inline constexpr std::string_view audio = "duskloom::audio";

// Reads the environment and installs the logger. Called once, first thing in main.
void init();

// Whether a record of this level and target passes the level directives.
bool enabled(Level level, std::string_view target);

// Writes one record (the message filter is applied here).
void write(Level level, std::string_view target, std::string_view message);

// A record kept back rather than written.
struct HeldRecord {
    Level level;
    std::string target;
    std::string message;
    std::chrono::sys_seconds time;
};

// While one lives, the records of the thread that made it are kept back instead of written, so
// that work done ahead of time on a thread of its own logs at the point where its result is
// used. One at a time per thread.
class HoldRecords {
  public:
    HoldRecords();
    HoldRecords(const HoldRecords&) = delete;
    HoldRecords& operator=(const HoldRecords&) = delete;
    ~HoldRecords();

    // The records held so far, oldest first; holding goes on.
    std::vector<HeldRecord> take();

  private:
    std::vector<HeldRecord> held_;
};

// Writes records that were held back, as they would have been written then.
void write_held(const std::vector<HeldRecord>& records);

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
