#include "cli/utf8.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace duskloom::cli {
namespace {

const std::string replacement = "\xEF\xBF\xBD";

TEST(Utf8, WellFormedText) {
    for (const std::string text :
         {"", "ascii", "Ü", "\u0800", "\uFFFF", "\U00010000", "\U0010FFFF", "\uD7FF", "\uE000"}) {
        EXPECT_TRUE(is_utf8(text)) << text;
        EXPECT_EQ(lossy_utf8(text), text);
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
        EXPECT_FALSE(is_utf8(c.bytes));
        EXPECT_EQ(lossy_utf8(c.bytes), c.lossy);
    }
}

}  // namespace
}  // namespace duskloom::cli
