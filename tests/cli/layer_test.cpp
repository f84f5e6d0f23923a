/*
 * Checks how parse_layer turns the text of a layer option into a Layer value. The text is
 * lower-cased by Unicode rules and then compared with four names, and anything else gives an error
 * that quotes the lower-cased text.
 */
#include "cli/layer_name.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace duskloom::cli {
namespace {

TEST(ParseLayer, AcceptsTheFourNamesInAnyCase) {
    struct Case {
        std::string text;
        Layer layer;
    };
    for (const auto& c : std::vector<Case>{
             {"background", Layer::Background},
             {"BOTTOM", Layer::Bottom},
             {"TOP", Layer::Top},
             {"Overlay", Layer::Overlay},
             // KELVIN SIGN lower-cases to "k": only a full Unicode mapping accepts this
             {"BAC\u212AGROUND", Layer::Background},
         }) {
        auto layer = parse_layer(c.text);
        ASSERT_TRUE(layer.has_value()) << c.text << ": " << layer.error().message();
        EXPECT_EQ(*layer, c.layer) << c.text;
    }
}

TEST(ParseLayer, HoldsTheProtocolValues) {
    // The numbers are pinned because the enumerators double as protocol values: reordering them
    // would still compile but select another layer.
    EXPECT_EQ(static_cast<std::uint32_t>(*parse_layer("background")), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(*parse_layer("bottom")), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(*parse_layer("top")), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(*parse_layer("overlay")), 3u);
}

TEST(ParseLayer, RejectsOtherNamesWithTheLowerCasedText) {
    struct Case {
        std::string text;
        std::string shown;
    };
    for (const auto& c : std::vector<Case>{
             {"Foo", "foo"},
             {" top", " top"},  // nothing is trimmed
             {"top ", "top "},
             {"", ""},
             {"ÜBER", "über"},
             {"BACKGROUNDİ", "backgroundi\u0307"},  // İ becomes i + COMBINING DOT ABOVE
             {"ΟΔΟΣ", "οδος"},                      // final sigma
             {"t\u00A0op", "t\u00A0op"},
         }) {
        auto layer = parse_layer(c.text);
        ASSERT_FALSE(layer.has_value()) << c.text;
        // Quotes the lower-cased form, so "Foo" is reported as 'foo', with spaces kept inside the
        // quotes.
        EXPECT_EQ(layer.error().message(),
                  "unknown layer '" + c.shown + "' (valid: background, bottom, top, overlay)");
        EXPECT_TRUE(layer.error().causes().empty());
    }
}

TEST(ParseLayer, SurvivesBytesThatAreNotUtf8) {
    // 0xff can occur nowhere in UTF-8, and 0xc3 lacks its second byte. Only the start of the
    // message is checked, which leaves open how these bytes are shown.
    auto layer = parse_layer(std::string("TOP\xff\xc3", 5));
    ASSERT_FALSE(layer.has_value());
    EXPECT_EQ(layer.error().message().rfind("unknown layer 'top", 0), 0u);
}

}  // namespace
}  // namespace duskloom::cli
