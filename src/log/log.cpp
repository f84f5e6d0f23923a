// The installed logger: one filter and one colour decision for the whole process.
#include "log/log.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "log/filter.hpp"
#include "log/record.hpp"
#include "log/stderr.hpp"

namespace duskloom::log {
namespace {

struct Logger {
    Filter filter;
    bool colour;
};

// Storage that is never destroyed, so records logged while the process exits
// still find their logger.
template <class T>
union Unending {
    Unending() {}
    ~Unending() {}
    T value;
};

std::atomic<const Logger*> installed{nullptr};

// A record never waits for standard error: when the stream cannot take it at once (a pipe whose
// reader has stalled or is gone) the rest of it is dropped, and drawing goes on.
void write_record(std::string_view text) {
    write_stderr(text, std::chrono::milliseconds(0));
}

const Logger* install() {
    auto parsed = filter_from_env(std::getenv("DUSKLOOM_LOG"));
    for (const auto& warning : parsed.warnings)
        write_record(warning + "\n");
    const bool colour = use_colour(std::getenv("DUSKLOOM_LOG_STYLE"), ::isatty(STDERR_FILENO) == 1);

    static Unending<Logger> storage;
    std::construct_at(&storage.value, Logger{std::move(parsed.filter), colour});
    return &storage.value;
}

}  // namespace

void init() {
    static const Logger* const logger = install();
    installed.store(logger, std::memory_order_release);
}

bool enabled(Level level, std::string_view target) {
    const Logger* logger = installed.load(std::memory_order_acquire);
    return logger != nullptr && logger->filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
    const Logger* logger = installed.load(std::memory_order_acquire);
    if (logger == nullptr || !logger->filter.enabled(level, target) ||
        !logger->filter.message_passes(message))
        return;
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    write_record(format_record(level, target, message, now, logger->colour));
}

}  // namespace duskloom::log
