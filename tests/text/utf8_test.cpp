#include "text/utf8.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace duskloom {
namespace {

TEST(Utf8, ValidatesStrictly) {
    struct Case {
        std::string_view bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\u00E9\u20AC\U0001F600\U0010FFFF\uFFFD", true},
        {"\xC0\xAF", false},          // overlong "/"
        {"\xE0\x80\xAF", false},      // overlong, three bytes
        {"\xF0\x80\x80\xAF", false},  // overlong, four bytes
        {"\xED\xA0\x80", false},      // surrogate U+D800
        {"\xED\xBF\xBF", false},      // surrogate U+DFFF
        {"\xF4\x90\x80\x80", false},  // U+110000
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"\x80", false},
        {"ok\xE2\x82", false},  // truncated at the end
        {"\xE2\x82(", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8::is_valid(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8, ReplacesEachMaximalInvalidSubsequenceOnce) {
    struct Case {
        std::string_view bytes;
        std::string_view lossy;
    };
    const Case cases[] = {
        {"a\xFF"
         "b",
         "a\uFFFDb"},
        {"\xF0\x9F\x98", "\uFFFD"},  // truncated four-byte sequence
        {"\xF0\x9F\x98z", "\uFFFDz"},
        {"\xE0\x80", "\uFFFD\uFFFD"},            // E0 cannot be followed by 80
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"\xC0\xAF", "\uFFFD\uFFFD"},
        {"\x80\x80", "\uFFFD\uFFFD"},
        {"\xE2\x82\xAC", "\u20AC"},
        {"x.wgsl", "x.wgsl"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8::to_lossy(c.bytes), c.lossy) << testing::PrintToString(c.bytes);
}

const std::string replacement = "\xEF\xBF\xBD";

TEST(Utf8, WellFormedTextIsKeptAsIs) {
    for (const std::string text :
         {"", "ascii", "Ü", "\u0800", "\uFFFF", "\U00010000", "\U0010FFFF", "\uD7FF", "\uE000"}) {
        EXPECT_TRUE(utf8::is_valid(text)) << text;
        EXPECT_EQ(utf8::to_lossy(text), text);
    }
}

TEST(Utf8, IllFormedSequencesAreReplacedOnePerMaximalPart) {
    struct Case {
        std::string bytes;
        std::string lossy;
    };
    const std::string r = replacement;
    for (const auto& c : std::vector<Case>{
             {"\x80", r},                          // lone continuation
             {"\xc0\xaf", r + r},                  // overlong
             {"\xe0\x80\xaf", r + r + r},          // overlong, three bytes
             {"\xed\xa0\x80", r + r + r},          // surrogate
             {"\xf4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
             {"\xf5", r},
             {"\xff", r},
             {"a\xc3", "a" + r},      // truncated at the end
             {"\xe2\x82z", r + "z"},  // truncated before ASCII
             {"\xf0\x9f\x98", r},     // truncated four-byte sequence
             {"\xf0\x9f\x98\x80\xc3", "\xf0\x9f\x98\x80" + r},
         }) {
        EXPECT_FALSE(utf8::is_valid(c.bytes));
        EXPECT_EQ(utf8::to_lossy(c.bytes), c.lossy);
    }
}

}  // namespace
}  // namespace duskloom
