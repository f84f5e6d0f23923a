#include "wayland/output_selection.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace duskloom::wayland {
namespace {

TEST(SelectsAllOutputs, OnlyExactAllAndStar) {
    EXPECT_TRUE(selects_all_outputs("all"));
    EXPECT_TRUE(selects_all_outputs("*"));
    for (const char* name : {"ALL", "All", "all ", " all", "**", "", "HEADLESS-1", "all\n"})
        EXPECT_FALSE(selects_all_outputs(name)) << '"' << name << '"';
}

TEST(FindOutput, FirstExactMatchWins) {
    const std::vector<std::optional<std::string>> names = {
        std::nullopt, "DP-1", "HDMI-A-1", "DP-1", "",
    };
    EXPECT_EQ(find_output("DP-1", names), 1U);
    EXPECT_EQ(find_output("HDMI-A-1", names), 2U);
    // byte for byte: no case folding, no trimming, no prefix match
    EXPECT_EQ(find_output("dp-1", names), std::nullopt);
    EXPECT_EQ(find_output("DP-1 ", names), std::nullopt);
    EXPECT_EQ(find_output("DP", names), std::nullopt);
    EXPECT_EQ(find_output("eDP-2", names), std::nullopt);
    // an output that announced an empty name is a named output
    EXPECT_EQ(find_output("", names), 4U);
}

TEST(FindOutput, NamelessOutputsNeverMatch) {
    const std::vector<std::optional<std::string>> names = {std::nullopt, std::nullopt};
    EXPECT_EQ(find_output("", names), std::nullopt);
    EXPECT_EQ(find_output("DP-1", {}), std::nullopt);
}

TEST(FindOutput, ComparesBytesOfNonAsciiNames) {
    const std::vector<std::optional<std::string>> names = {
        "\xC3\xA9"
        "cran",
        "e\xCC\x81"
        "cran"};
    EXPECT_EQ(find_output("e\xCC\x81"
                          "cran",
                          names),
              1U);
}

TEST(SurfaceSize, ZeroDimensionsDefaultEachOnItsOwn) {
    EXPECT_EQ(surface_size(0, 0), (SurfaceSize{1920, 1080}));
    EXPECT_EQ(surface_size(0, 1440), (SurfaceSize{1920, 1440}));
    EXPECT_EQ(surface_size(2560, 0), (SurfaceSize{2560, 1080}));
    EXPECT_EQ(surface_size(640, 480), (SurfaceSize{640, 480}));
    EXPECT_EQ(surface_size(1, 1), (SurfaceSize{1, 1}));
}

}  // namespace
}  // namespace duskloom::wayland
