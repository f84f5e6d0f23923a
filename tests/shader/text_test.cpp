#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shader/text.hpp"

namespace duskloom::shader {
namespace {

using Lines = std::vector<std::string_view>;

TEST(TextModel, SplitsLinesAfterLineFeeds) {
    struct Case {
        std::string_view text;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"\n", {""}},
        {"\n\n", {"", ""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\rb\n", {"a\rb"}},
        {"a\r\r\n", {"a\r"}},
        {"a\r", {"a\r"}},
        {"\r", {"\r"}},
        {"a\n\r", {"a", "\r"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::split_lines(c.text), c.lines) << testing::PrintToString(c.text);
}

TEST(TextModel, TrimsExactlyTheUnicodeWhiteSpaceSet) {
    const std::string_view white[] = {
        "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
        "\u2000", "\u2005", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
    };
    for (auto w : white) {
        std::string line = std::string(w) + "x y" + std::string(w) + std::string(w);
        EXPECT_EQ(text::trim(line), "x y") << testing::PrintToString(w);
        EXPECT_EQ(text::words(std::string("a") + std::string(w) + "b"), (Lines{"a", "b"}));
    }
    // Format characters and other separators that are not white space stay.
    const std::string_view not_white[] = {"\u180E", "\u200B", "\uFEFF", "\u2060",
                                          "\u00AD", "\u3001", "\u0084", "\u001F"};
    for (auto w : not_white) {
        std::string line = std::string(w) + "x" + std::string(w);
        EXPECT_EQ(text::trim(line), line) << testing::PrintToString(w);
        EXPECT_EQ(text::words(line).size(), 1u);
    }
    EXPECT_EQ(text::trim(" \u3000 "), "");
    EXPECT_EQ(text::trim(""), "");
}

TEST(TextModel, SplitsWordsAtRunsOfWhiteSpace) {
    EXPECT_EQ(text::words("  in\tvec2 \u00A0 p  "), (Lines{"in", "vec2", "p"}));
    EXPECT_EQ(text::words("a\u3000\u2003b"), (Lines{"a", "b"}));
    EXPECT_EQ(text::words("héllo wörld"), (Lines{"héllo", "wörld"}));
    EXPECT_TRUE(text::words(" \t ").empty());
    EXPECT_TRUE(text::words("").empty());
}

TEST(TextModel, CountsBraceBalanceAsSignedNumber) {
    EXPECT_EQ(text::brace_balance("void f() {"), 1);
    EXPECT_EQ(text::brace_balance("} else {"), 0);
    EXPECT_EQ(text::brace_balance("}}}"), -3);
    EXPECT_EQ(text::brace_balance("\"{\" // {"), 2);
    EXPECT_EQ(text::brace_balance(""), 0);
}

TEST(TextModel, JoinsLinesTerminatedOrSeparated) {
    EXPECT_EQ(text::join_terminated({"a", "", "b"}), "a\n\nb\n");
    EXPECT_EQ(text::join_lines({"a", "", "b"}), "a\n\nb");
    EXPECT_EQ(text::join_lines({"a", ""}), "a\n");
    EXPECT_EQ(text::join_terminated({}), "");
    EXPECT_EQ(text::join_lines({}), "");
}

TEST(TextModel, ReplacesEveryOccurrenceLeftToRight) {
    struct Case {
        std::string_view source, from, to, expected;
    };
    const Case cases[] = {
        {"gl_FragColor = gl_FragColor * 2.0;", "gl_FragColor", "out_color",
         "out_color = out_color * 2.0;"},
        // Occurrences that overlap: each is looked for after the previous one ends.
        {"aaaa", "aa", "b", "bb"},
        {"aaa", "aa", "b", "ba"},
        // The replacement is not searched again.
        {"resolution", "resolution", "duskloom_resolution", "duskloom_resolution"},
        {"nothing here", "missing", "x", "nothing here"},
        {"", "a", "b", ""},
        {"abc", "", "x", "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::replace_all(c.source, c.from, c.to), c.expected) << c.source;
}

TEST(TextModel, CountsLineFeeds) {
    EXPECT_EQ(text::count_line_feeds(""), 0u);
    EXPECT_EQ(text::count_line_feeds("one line"), 0u);
    EXPECT_EQ(text::count_line_feeds("a\r\nb\n\n"), 3u);
}

TEST(MappedText, KeepsEachLinesOrigin) {
    using text::generated_line;
    using Origins = std::vector<text::LineOrigin>;
    EXPECT_EQ(text::file_text("a\nb\n").origins, (Origins{1, 2, 3}));
    EXPECT_EQ(text::file_text("").origins, (Origins{1}));
    EXPECT_EQ(text::generated_text("x\n").origins, (Origins{0, 0}));

    auto lines = text::split_mapped_lines(text::file_text("a\r\nb\n\nc"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "a");
    EXPECT_EQ(lines[3].origin, 4u);

    // Terminated texts end in a generated empty piece; joined ones keep their last line's.
    auto terminated = text::join_mapped_terminated({{"a", 3}, {"b", 7}});
    EXPECT_EQ(terminated.text, "a\nb\n");
    EXPECT_EQ(terminated.origins, (Origins{3, 7, generated_line}));
    auto joined = text::join_mapped_lines({{"a", 3}, {"", 7}});
    EXPECT_EQ(joined.text, "a\n");
    EXPECT_EQ(joined.origins, (Origins{3, 7}));
    EXPECT_EQ(text::line_origins(joined), (Origins{3}));
    EXPECT_EQ(text::join_mapped_lines({}).origins, (Origins{generated_line}));

    // Where two pieces meet on one line, the file's line wins over generated text.
    auto out = text::generated_text("head\n");
    text::append(out, joined);
    text::append(out, text::generated_text("\ntail\n"));
    EXPECT_EQ(out.text, "head\na\n\ntail\n");
    EXPECT_EQ(text::line_origins(out), (Origins{generated_line, 3, 7, generated_line}));
    auto empty = text::generated_text("head\n");
    text::append(empty, text::join_mapped_lines({}));
    text::append(empty, text::generated_text("\ntail"));
    EXPECT_EQ(text::line_origins(empty), (Origins{generated_line, generated_line, generated_line}));
}

}  // namespace
}  // namespace duskloom::shader
