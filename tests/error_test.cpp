/*
 * Pins the exact text that errno_text and format_report give, and the order in which Error keeps
 * its causes: context puts a new message in front and pushes the earlier one down the chain, so
 * the text given first ends up innermost.
 */
#include "base/error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace duskloom {
namespace {

TEST(ErrnoText, GivesTheSystemsWordsAndNamesAMissingCause) {
    EXPECT_EQ(errno_text(ENOENT), "No such file or directory");
    EXPECT_EQ(errno_text(EPIPE), "Broken pipe");
    // Zero means that no error was recorded, so it gets words of its own instead of glibc's
    // "Success".
    EXPECT_EQ(errno_text(0), "unknown error");
    EXPECT_EQ(errno_text(100000), "Unknown error 100000");
}

TEST(ErrorReport, MessageAlone) {
    EXPECT_EQ(format_report(Error("boom")), "Error: boom\n");
}

TEST(ErrorReport, OneCauseIsIndentedByFour) {
    auto error = Error("os error").context("failed to read shader file: a.wgsl");
    EXPECT_EQ(format_report(error),
              "Error: failed to read shader file: a.wgsl\n\nCaused by:\n    os error\n");
}

// A cause's further lines align under its text: four spaces and "1: " make seven columns.
TEST(ErrorReport, SeveralCausesAreNumberedOutermostFirst) {
    auto error = Error("Broken pipe\nsecond line").context("io").context("event dispatch");
    EXPECT_EQ(format_report(error),
              "Error: event dispatch\n\nCaused by:\n"
              "    0: io\n"
              "    1: Broken pipe\n"
              "       second line\n");
}

TEST(ErrorReport, SingleCauseContinuationLines) {
    auto error = Error("line one\nline two").context("ctx");
    EXPECT_EQ(format_report(error), "Error: ctx\n\nCaused by:\n    line one\n    line two\n");
}

TEST(ErrorContext, WrapKeepsTheWholeChain) {
    auto error = Error("c").context("b").context("a");
    EXPECT_EQ(error.message(), "a");
    EXPECT_EQ(error.causes(), (std::vector<std::string>{"b", "c"}));
}

}  // namespace
}  // namespace duskloom
