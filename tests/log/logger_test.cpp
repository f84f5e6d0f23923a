// The installed logger, end to end: each case runs in a child process so that
// it gets its own environment and its own one-time installation.
#include "log/log.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <string>

#include "log/record.hpp"
#include "log/stderr.hpp"

namespace duskloom::log {
namespace {

using namespace std::string_view_literals;

struct ChildResult {
    int exit_status = -1;
    std::string stderr_text;
};

// Runs `body` in a child with DUSKLOOM_LOG and DUSKLOOM_LOG_STYLE set (or unset,
// for nullopt) and standard error going into a pipe.
ChildResult run_child(std::optional<std::string> filter, std::optional<std::string> style,
                      const std::function<void()>& body) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
        const auto set = [](const char* name, const std::optional<std::string>& value) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        };
        set("DUSKLOOM_LOG", filter);
        set("DUSKLOOM_LOG_STYLE", style);
        // Far from UTC, so a record stamped in local time would show.
        ::setenv("TZ", "JST-9", 1);
        ::tzset();
        body();
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.stderr_text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    return result;
}

// Replaces every timestamp with "T" after checking it lies within [from, to].
std::string without_timestamps(std::string text, std::chrono::sys_seconds from,
                               std::chrono::sys_seconds to) {
    static const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
    std::string out;
    auto begin = text.cbegin();
    for (std::smatch m; std::regex_search(begin, text.cend(), m, stamp);) {
        bool in_range = false;
        for (auto t = from; t <= to; t += std::chrono::seconds(1))
            in_range = in_range || m.str() == format_timestamp(t);
        EXPECT_TRUE(in_range) << m.str() << " is not the current UTC time";
        out.append(begin, m[0].first);
        out += "T";
        begin = m[0].second;
    }
    out.append(begin, text.cend());
    return out;
}

std::chrono::sys_seconds now() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

void log_sample() {
    info(wayland, "output {} added", "DP-1");
    warn(wayland, "keep: surface {} closed", 3);
    debug(renderer, "keep: frame {}\ntook {} ms", 12, 4);
    trace(renderer, "keep: very chatty");
    error(renderer, "device lost");
}

TEST(Logger, WritesFilteredRecordsAfterWarnings) {
    const auto from = now();
    const auto result = run_child("warn, duskloom::renderer=debug,x=loud/keep", "never", [] {
        // Before installation nothing is enabled.
        if (enabled(Level::Error, wayland))
            ::_exit(3);
        init();
        if (!enabled(Level::Debug, renderer) || enabled(Level::Trace, renderer) ||
            enabled(Level::Info, wayland))
            ::_exit(4);
        log_sample();
    });
    const auto to = now();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(without_timestamps(result.stderr_text, from, to),
              "warning: invalid logging spec 'loud', ignoring it\n"
              "[T WARN  duskloom::wayland] keep: surface 3 closed\n"
              "[T DEBUG duskloom::renderer] keep: frame 12\n    took 4 ms\n");
}

TEST(Logger, DefaultsToInfoWithoutColourOnAPipe) {
    const auto from = now();
    const auto result = run_child(std::nullopt, std::nullopt, [] {
        init();
        init();  // a second call changes nothing
        log_sample();
    });
    const auto to = now();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(without_timestamps(result.stderr_text, from, to),
              "[T INFO  duskloom::wayland] output DP-1 added\n"
              "[T WARN  duskloom::wayland] keep: surface 3 closed\n"
              "[T ERROR duskloom::renderer] device lost\n");
}

TEST(Logger, ForcedColourAndTooManySlashes) {
    const auto from = now();
    const auto result = run_child("trace/a/b", "always", [] {
        init();
        log_sample();
    });
    const auto to = now();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(without_timestamps(result.stderr_text, from, to),
              "warning: invalid logging spec 'trace/a/b' (too many '/'s), ignoring it\n"
              "\x1b[90m[\x1b[0mT \x1b[1m\x1b[31mERROR\x1b[0m duskloom::renderer"
              "\x1b[90m]\x1b[0m device lost\n");
}

// Whatever reaches standard error (a warning about the filter, a record, a held record, the last
// words) shows its control bytes escaped: the only escape sequences left are the logger's styles.
TEST(Logger, WhatItWritesCannotSteerTheTerminal) {
    const auto from = now();
    const auto result = run_child("info,x=\x1b[2J", "always", [] {
        init();
        warn(wayland, "output {}", "\x1b]0;title\x07\0\xc2\x9b"sv);
        {
            HoldRecords hold;
            info(renderer, "held \x1b[2J");
            write_held(hold.take());
        }
        write_last_words("Error: \x1b[2J\n\nCaused by:\n    \xff\tbad\n");
    });
    const auto to = now();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(without_timestamps(result.stderr_text, from, to),
              "warning: invalid logging spec '\\x1b[2J', ignoring it\n"
              "\x1b[90m[\x1b[0mT \x1b[33mWARN \x1b[0m duskloom::wayland\x1b[90m]\x1b[0m "
              "output \\x1b]0;title\\x07\\x00\\xc2\\x9b\n"
              "\x1b[90m[\x1b[0mT \x1b[32mINFO \x1b[0m duskloom::renderer\x1b[90m]\x1b[0m "
              "held \\x1b[2J\n"
              "Error: \\x1b[2J\n\nCaused by:\n    \\xff\tbad\n");
}

TEST(Logger, DropsRecordsThatAFullPipeCannotTake) {
    // Nobody reads the pipe while the child logs far more than it holds: the logger must go on
    // (dropping what does not fit) instead of waiting for a reader.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
        ::unsetenv("DUSKLOOM_LOG");
        init();
        const std::string padding(1000, 'x');
        for (int i = 0; i < 1000; ++i)
            info(wayland, "record {} {}", i, padding);
        ::_exit(0);
    }
    ::close(fds[1]);
    ASSERT_GT(pid, 0);

    // Only keeps a logger that blocks from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the logger waited on the full pipe";
            break;
        }
        ::usleep(5000);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    // Whole records only, as many as fitted.
    EXPECT_TRUE(text.starts_with("[")) << text.substr(0, 100);
    EXPECT_TRUE(text.ends_with("x\n"))
        << text.substr(text.size() - std::min<std::size_t>(100, text.size()));
    EXPECT_LT(text.size(), 1000u * 1000u);
}

}  // namespace
}  // namespace duskloom::log
