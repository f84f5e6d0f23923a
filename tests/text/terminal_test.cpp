#include "text/terminal.hpp"

#include <string>

#include <gtest/gtest.h>

namespace duskloom {
namespace {

TEST(Terminal, EscapesWhatCouldSteerATerminalAndNothingElse) {
    struct Case {
        std::string_view bytes;
        std::string_view shown;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text, tab\tand\nline feed", "plain text, tab\tand\nline feed"},
        {"back\\slash \\x1b kept", "back\\slash \\x1b kept"},
        {"\u00E9\u20AC\U0001F600 \u00A0\u2026", "\u00E9\u20AC\U0001F600 \u00A0\u2026"},
        {"clear \x1b[2J here", "clear \\x1b[2J here"},
        {std::string_view("a\0b", 3), "a\\x00b"},
        {"\x01\x07\x08\r\x0b\x0c\x1f\x7f", "\\x01\\x07\\x08\\x0d\\x0b\\x0c\\x1f\\x7f"},
        {"c1 \xC2\x80 \xC2\x9B[2J \xC2\x9F \xC2\xA0",
         "c1 \\xc2\\x80 \\xc2\\x9b[2J \\xc2\\x9f \xC2\xA0"},
        {"bad \xFF\xFE \xC0\xAF", "bad \\xff\\xfe \\xc0\\xaf"},
        {"cut \xE2\x82", "cut \\xe2\\x82"},
        {"\xE2\x82(", "\\xe2\\x82("},
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
    };
    for (const auto& c : cases) {
        const std::string shown = terminal::escape_controls(c.bytes);
        EXPECT_EQ(shown, c.shown) << testing::PrintToString(c.bytes);
        EXPECT_EQ(terminal::escape_controls(shown), shown) << testing::PrintToString(c.bytes);
    }
}

TEST(Terminal, CutsEachLongLineAtACharacterWithinTheColumns) {
    struct Case {
        std::string_view text;
        std::size_t columns;
        std::string_view shown;
    };
    const Case cases[] = {
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abcde\u2026"},
        {"", 3, ""},
        {"\u00E9\u00E9\u00E9\u00E9", 4, "\u00E9\u00E9\u00E9\u00E9"},
        {"\u00E9\u00E9\u00E9\u00E9\u00E9", 4, "\u00E9\u00E9\u00E9\u2026"},
        {"\U0001F600\U0001F600\U0001F600", 2, "\U0001F600\u2026"},
        // Each line on its own; the line feeds stay.
        {"long line\nshort\nanother long one\n", 6, "long \u2026\nshort\nanoth\u2026\n"},
        // An escaped byte takes four columns, a tab eight, and neither is split.
        {"ab\x1b[2", 8, "ab\\x1b[2"},
        {"ab\x1b[2J", 8, "ab\\x1b[\u2026"},
        {"abc\x1b[2J", 7, "abc\u2026"},
        {"\tx", 9, "\tx"},
        {"\txy", 9, "\t\u2026"},
        {"a\xFF\xFF", 8, "a\\xff\u2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(terminal::cut_lines(c.text, c.columns), c.shown)
            << testing::PrintToString(c.text) << " in " << c.columns;
}

TEST(Terminal, AHugeLineBecomesALinesWorth) {
    const std::string line = "x = " + std::string(2 << 20, 'a') + ";";
    const std::string shown = terminal::cut_lines(line);
    EXPECT_EQ(shown, "x = " + std::string(terminal::line_columns - 5, 'a') + "\u2026");
    // Ordinary lines pass unchanged.
    const std::string ordinary = "    gl_FragColor = vec4(uv, 0.5 + 0.5 * sin(time), 1.0);";
    EXPECT_EQ(terminal::cut_lines(ordinary), ordinary);
}

}  // namespace
}  // namespace duskloom
