// The installed logger: one filter and one colour decision for the whole process.
#include "log/log.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "log/filter.hpp"
#include "log/record.hpp"
#include "log/stderr.hpp"
#include "text/terminal.hpp"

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

// Where this thread's records go instead of standard error, while a HoldRecords lives.
thread_local std::vector<HeldRecord>* holding = nullptr;

std::chrono::sys_seconds now_in_seconds() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

// A record never waits for standard error: when the stream cannot take it at once (a pipe whose
// reader has stalled or is gone) the rest of it is dropped, and drawing goes on.
void write_record(std::string_view text) {
    write_stderr(text, std::chrono::milliseconds(0));
}

const Logger* install() {
    auto parsed = filter_from_env(std::getenv("DUSKLOOM_LOG"));
    for (const auto& warning : parsed.warnings)
        write_record(terminal::escape_controls(warning) + "\n");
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
    if (holding != nullptr) {
        holding->push_back({level, std::string(target), std::string(message), now_in_seconds()});
        return;
    }
    write_record(format_record(level, target, message, now_in_seconds(), logger->colour));
}

HoldRecords::HoldRecords() {
    holding = &held_;
}

HoldRecords::~HoldRecords() {
    holding = nullptr;
}

std::vector<HeldRecord> HoldRecords::take() {
    return std::exchange(held_, {});
}

void write_held(const std::vector<HeldRecord>& records) {
    const Logger* logger = installed.load(std::memory_order_acquire);
    if (logger == nullptr)
        return;
    for (const HeldRecord& record : records)
        write_record(format_record(record.level, record.target, record.message, record.time,
                                   logger->colour));
}

}  // namespace duskloom::log
