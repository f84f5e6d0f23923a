#include "log/filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace duskloom::log {
namespace {

constexpr std::string_view other = "duskloom::other";

struct Decision {
    Level level;
    std::string_view target;
    bool expected;
};

struct FilterCase {
    std::string value;
    std::vector<Decision> decisions;
};

void check_decisions(const Filter& filter, const std::vector<Decision>& decisions) {
    for (const auto& d : decisions)
        EXPECT_EQ(filter.enabled(d.level, d.target), d.expected)
            << "level " << static_cast<int>(d.level) << ", target " << d.target;
}

TEST(LogFilter, DecidesEachLevelAndTarget) {
    const std::vector<FilterCase> cases = {
        {"info",
         {{Level::Error, wayland, true},
          {Level::Info, renderer, true},
          {Level::Debug, wayland, false}}},
        {"trace", {{Level::Trace, renderer, true}, {Level::Trace, "anything", true}}},
        // Level names in any letter case, blanks around directives ignored.
        {"DeBuG", {{Level::Debug, wayland, true}, {Level::Trace, wayland, false}}},
        {" \t warn \n", {{Level::Warn, wayland, true}, {Level::Info, wayland, false}}},
        {"\u3000debug\u00a0", {{Level::Debug, wayland, true}}},
        {"off", {{Level::Error, wayland, false}, {Level::Error, renderer, false}}},
        {"OFF", {{Level::Error, wayland, false}}},
        // No directive at all: errors only.
        {"", {{Level::Error, wayland, true}, {Level::Warn, wayland, false}}},
        {" , ,, ", {{Level::Error, renderer, true}, {Level::Warn, renderer, false}}},
        // A bare target enables every level for it and nothing else.
        {"duskloom::wayland",
         {{Level::Trace, wayland, true},
          {Level::Error, renderer, false},
          {Level::Error, other, false}}},
        // A target is a prefix, not a path segment.
        {"duskloom::w=debug", {{Level::Debug, wayland, true}, {Level::Error, renderer, false}}},
        {"duskloom=warn", {{Level::Warn, renderer, true}, {Level::Info, wayland, false}}},
        // An empty level after '=' means every level.
        {"duskloom::renderer=", {{Level::Trace, renderer, true}, {Level::Error, wayland, false}}},
        {"duskloom::renderer= ", {{Level::Trace, renderer, true}}},
        // The longest matching target decides, whatever the order.
        {"info,duskloom::renderer=trace",
         {{Level::Trace, renderer, true},
          {Level::Info, wayland, true},
          {Level::Debug, wayland, false}}},
        {"duskloom=debug,duskloom::renderer=warn",
         {{Level::Info, renderer, false},
          {Level::Warn, renderer, true},
          {Level::Debug, wayland, true},
          {Level::Trace, wayland, false}}},
        {"duskloom::renderer=warn,duskloom=debug",
         {{Level::Info, renderer, false}, {Level::Debug, wayland, true}}},
        {"trace,duskloom::wayland=off",
         {{Level::Error, wayland, false}, {Level::Trace, renderer, true}}},
        {"duskloom::renderer=INFO,error",
         {{Level::Info, renderer, true},
          {Level::Debug, renderer, false},
          {Level::Error, wayland, true},
          {Level::Warn, wayland, false}}},
        // A later directive for the same target replaces the earlier one.
        {"duskloom::wayland=trace,duskloom::wayland=error",
         {{Level::Error, wayland, true}, {Level::Warn, wayland, false}}},
        {"warn,info", {{Level::Info, wayland, true}, {Level::Debug, wayland, false}}},
        // Blanks before '=' belong to the target, which then matches nothing.
        {"duskloom::wayland =debug", {{Level::Error, wayland, false}}},
        // The level may carry blanks of its own.
        {"duskloom::wayland= debug ",
         {{Level::Debug, wayland, true}, {Level::Trace, wayland, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("filter '" + c.value + "'");
        const auto parsed = parse_filter(c.value);
        EXPECT_TRUE(parsed.warnings.empty());
        EXPECT_FALSE(parsed.filter.has_message_filter());
        check_decisions(parsed.filter, c.decisions);
    }
}

TEST(LogFilter, MaxLevelCoversEveryDirective) {
    EXPECT_EQ(parse_filter("").filter.max_level(), LevelFilter::Error);
    EXPECT_EQ(parse_filter("off").filter.max_level(), LevelFilter::Off);
    EXPECT_EQ(parse_filter("warn").filter.max_level(), LevelFilter::Warn);
    EXPECT_EQ(
        parse_filter("info,duskloom::renderer=trace,duskloom::wayland=off").filter.max_level(),
        LevelFilter::Trace);
    EXPECT_EQ(parse_filter("duskloom::wayland").filter.max_level(), LevelFilter::Trace);
}

struct ProblemCase {
    std::string value;
    std::vector<std::string> warnings;
    std::vector<Decision> decisions;
};

TEST(LogFilter, ReportsAndSkipsProblems) {
    const std::vector<ProblemCase> cases = {
        // A bad level skips that directive only.
        {"x=loud,debug",
         {"warning: invalid logging spec 'loud', ignoring it"},
         {{Level::Debug, wayland, true}, {Level::Debug, "x", true}}},
        {"duskloom::wayland=verbose",
         {"warning: invalid logging spec 'verbose', ignoring it"},
         {{Level::Error, wayland, true}, {Level::Warn, wayland, false}}},
        // More than one '=' is reported with the whole (trimmed) directive.
        {" a=b=c , info",
         {"warning: invalid logging spec 'a=b=c', ignoring it"},
         {{Level::Info, wayland, true}, {Level::Debug, wayland, false}}},
        {"a=b=c,x=y",
         {"warning: invalid logging spec 'a=b=c', ignoring it",
          "warning: invalid logging spec 'y', ignoring it"},
         {{Level::Error, wayland, true}, {Level::Warn, wayland, false}}},
        // Two '/'s throw away the whole value: errors only.
        {"trace/a/b",
         {"warning: invalid logging spec 'trace/a/b' (too many '/'s), ignoring it"},
         {{Level::Error, wayland, true}, {Level::Warn, wayland, false}}},
        {"//", {"warning: invalid logging spec '//' (too many '/'s), ignoring it"}, {}},
        // A bad expression drops only the message filter.
        {"debug/(frame",
         {"warning: invalid regex filter - unbalanced parenthesis in '(frame', ignoring it"},
         {{Level::Debug, wayland, true}, {Level::Trace, wayland, false}}},
        {"info/[ab",
         {"warning: invalid regex filter - unclosed character class in '[ab', ignoring it"},
         {{Level::Info, wayland, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("filter '" + c.value + "'");
        const auto parsed = parse_filter(c.value);
        EXPECT_EQ(parsed.warnings, c.warnings);
        EXPECT_FALSE(parsed.filter.has_message_filter());
        EXPECT_TRUE(parsed.filter.message_passes("anything at all"));
        check_decisions(parsed.filter, c.decisions);
    }
}

TEST(LogFilter, MessageFilterKeepsMatchingRecords) {
    const auto parsed = parse_filter("debug/frame \\d+");
    EXPECT_TRUE(parsed.warnings.empty());
    ASSERT_TRUE(parsed.filter.has_message_filter());
    EXPECT_TRUE(parsed.filter.enabled(Level::Debug, renderer));
    // A match anywhere in the message is enough.
    EXPECT_TRUE(parsed.filter.message_passes("frame 12"));
    EXPECT_TRUE(parsed.filter.message_passes("presented frame 7 late"));
    EXPECT_FALSE(parsed.filter.message_passes("frame x"));
    EXPECT_FALSE(parsed.filter.message_passes(""));

    // The expression is taken as written, blanks included.
    const auto spaced = parse_filter("info/ b");
    EXPECT_TRUE(spaced.filter.message_passes("a b"));
    EXPECT_FALSE(spaced.filter.message_passes("ab"));

    // A filter after an empty list still leaves only errors.
    const auto bare = parse_filter("/surface");
    EXPECT_TRUE(bare.warnings.empty());
    EXPECT_TRUE(bare.filter.enabled(Level::Error, wayland));
    EXPECT_FALSE(bare.filter.enabled(Level::Warn, wayland));
    EXPECT_TRUE(bare.filter.message_passes("surface gone"));
    EXPECT_FALSE(bare.filter.message_passes("output gone"));

    // An empty expression matches every message.
    const auto empty = parse_filter("info/");
    EXPECT_TRUE(empty.warnings.empty());
    EXPECT_TRUE(empty.filter.message_passes("anything"));
}

TEST(LogFilter, EnvironmentValueFallsBackToInfo) {
    const struct {
        const char* value;
        bool debug;  // whether Debug records pass
        bool info;   // whether Info records pass
    } cases[] = {
        {nullptr, false, true},
        {"debug", true, true},
        {"", false, false},
        {"debug\xff", false, true},               // stray byte
        {"debug,\xc3", false, true},              // truncated sequence
        {"debug,\xc0\xaf", false, true},          // overlong encoding
        {"debug,\xed\xa0\x80", false, true},      // surrogate
        {"debug,\xf4\x90\x80\x80", false, true},  // beyond U+10FFFF
        {"debug,caf\xc3\xa9", true, true},        // valid two-byte sequence
        {"debug,\xf0\x9f\x8c\x99", true, true},   // valid four-byte sequence
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const auto parsed = filter_from_env(c.value);
        EXPECT_TRUE(parsed.warnings.empty());
        EXPECT_EQ(parsed.filter.enabled(Level::Debug, wayland), c.debug);
        EXPECT_EQ(parsed.filter.enabled(Level::Info, wayland), c.info);
    }
}

}  // namespace
}  // namespace duskloom::log
