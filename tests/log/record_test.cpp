/*
 * Pins down the exact text of a log record: the UTC timestamp, the padded level, the target and
 * the message after them, plain and coloured. Fixed times, levels and messages go through
 * format_timestamp and format_record, and the results are compared as whole strings, so one
 * changed space or escape code fails a test. The clock and the terminal are not consulted here:
 * the time and the terminal flag are passed in as arguments.
 */
#include "log/record.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace duskloom::log {
namespace {

using namespace std::chrono;
using namespace std::string_view_literals;

// The record tests share this instant, so the timestamp 2025-01-31T12:00:00Z can stand written out
// in their expected strings.
const sys_seconds noon = sys_days{2025y / January / 31} + 12h;

TEST(LogRecord, TimestampIsUtcWithWholeSeconds) {
    EXPECT_EQ(format_timestamp(noon), "2025-01-31T12:00:00Z");
    EXPECT_EQ(format_timestamp(sys_seconds{}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(format_timestamp(sys_days{2024y / February / 29} + 23h + 59min + 59s),
              "2024-02-29T23:59:59Z");
    // One-digit parts keep a leading zero: 4h, 5min and 6s print as 04:05:06.
    EXPECT_EQ(format_timestamp(sys_days{2026y / December / 15} + 4h + 5min + 6s),
              "2026-12-15T04:05:06Z");
}

// WARN and INFO get one trailing space to reach the five letters of ERROR, so the targets line up.
TEST(LogRecord, PlainLinePadsLevelToFive) {
    const struct {
        Level level;
        std::string_view target;
        std::string expected;
    } cases[] = {
        {Level::Error, renderer, "[2025-01-31T12:00:00Z ERROR duskloom::renderer] msg\n"},
        {Level::Warn, wayland, "[2025-01-31T12:00:00Z WARN  duskloom::wayland] msg\n"},
        {Level::Info, wayland, "[2025-01-31T12:00:00Z INFO  duskloom::wayland] msg\n"},
        {Level::Debug, renderer, "[2025-01-31T12:00:00Z DEBUG duskloom::renderer] msg\n"},
        {Level::Trace, renderer, "[2025-01-31T12:00:00Z TRACE duskloom::renderer] msg\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_record(c.level, c.target, "msg", noon, false), c.expected);
}

// Brackets and level each end with their own reset, so the timestamp, target and message stay
// unstyled. The padding space of "WARN " lies before the reset.
TEST(LogRecord, ColouredLineStylesLevelAndBrackets) {
    const std::string open = "\x1b[90m[\x1b[0m";
    const std::string close = "\x1b[90m]\x1b[0m";
    const struct {
        Level level;
        std::string styled;
    } cases[] = {
        {Level::Error, "\x1b[1m\x1b[31mERROR\x1b[0m"}, {Level::Warn, "\x1b[33mWARN \x1b[0m"},
        {Level::Info, "\x1b[32mINFO \x1b[0m"},         {Level::Debug, "\x1b[34mDEBUG\x1b[0m"},
        {Level::Trace, "\x1b[36mTRACE\x1b[0m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_record(c.level, wayland, "surface ready", noon, true),
                  open + "2025-01-31T12:00:00Z " + c.styled + " duskloom::wayland" + close +
                      " surface ready\n");
}

// Four spaces follow each line feed, even with no text after it: "ends\n" gives a second line of
// four spaces.
TEST(LogRecord, FurtherMessageLinesAreIndented) {
    EXPECT_EQ(format_record(Level::Warn, renderer, "first\nsecond\nthird", noon, false),
              "[2025-01-31T12:00:00Z WARN  duskloom::renderer] first\n    second\n    third\n");
    EXPECT_EQ(format_record(Level::Info, wayland, "ends\n", noon, false),
              "[2025-01-31T12:00:00Z INFO  duskloom::wayland] ends\n    \n");
    EXPECT_EQ(format_record(Level::Error, wayland, "a\n\nb", noon, true),
              "\x1b[90m[\x1b[0m2025-01-31T12:00:00Z \x1b[1m\x1b[31mERROR\x1b[0m "
              "duskloom::wayland\x1b[90m]\x1b[0m a\n    \n    b\n");
    EXPECT_EQ(format_record(Level::Info, wayland, "", noon, false),
              "[2025-01-31T12:00:00Z INFO  duskloom::wayland] \n");
}

// A message may quote a file: its control bytes are shown escaped, its line feeds still start
// indented lines, and the only escape sequences left are the logger's own styles.
TEST(LogRecord, ControlBytesOfTheMessageAreShownEscaped) {
    // The sv suffix keeps the length of the literal: read as a C string, the message would stop at
    // the \0. The tab passes through, while \r becomes \x0d.
    const auto message = "tab\there\x1b[2J\0\xc2\x9b\xff\nnext\rline\x7f"sv;
    EXPECT_EQ(format_record(Level::Warn, wayland, message, noon, false),
              "[2025-01-31T12:00:00Z WARN  duskloom::wayland] tab\there\\x1b[2J\\x00\\xc2\\x9b"
              "\\xff\n    next\\x0dline\\x7f\n");
    EXPECT_EQ(format_record(Level::Error, wayland, "\x1b[31m", noon, true),
              "\x1b[90m[\x1b[0m2025-01-31T12:00:00Z \x1b[1m\x1b[31mERROR\x1b[0m "
              "duskloom::wayland\x1b[90m]\x1b[0m \\x1b[31m\n");
}

// "always" and "never" decide alone; a null, empty or unknown style leaves it to the terminal
// flag. The match is exact, so "ALWAYS" and "always " count as unknown.
TEST(LogRecord, ColourFollowsStyleThenTerminal) {
    const struct {
        const char* style;
        bool terminal;
        bool expected;
    } cases[] = {
        {"always", false, true}, {"always", true, true},    {"never", true, false},
        {"never", false, false}, {nullptr, true, true},     {nullptr, false, false},
        {"auto", true, true},    {"auto", false, false},    {"ALWAYS", false, false},
        {"", true, true},        {"always ", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(use_colour(c.style, c.terminal), c.expected)
            << (c.style ? c.style : "(unset)") << ", terminal " << c.terminal;
}

}  // namespace
}  // namespace duskloom::log
