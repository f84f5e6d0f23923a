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

TEST(OutputsHere, NamesEveryOutputInOrder) {
    using Names = std::vector<std::optional<std::string>>;
    const struct {
        Names names;
        const char* text;
    } cases[] = {
        {{"HEADLESS-1", "HEADLESS-2"}, "outputs here: HEADLESS-1, HEADLESS-2"},
        {{"DP-1"}, "outputs here: DP-1"},
        {{"DP-1", std::nullopt, "HDMI-A-1"}, "outputs here: DP-1, <unnamed>, HDMI-A-1"},
        {{std::nullopt}, "outputs here: <unnamed>"},
        {{}, "no outputs here"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outputs_here(c.names), c.text);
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

TEST(BufferLayout, PixelsFollowTheScaleAndStayWithinTheLimits) {
    constexpr std::uint64_t plenty = 1ULL << 40;
    const DrawLimits roomy{.max_dimension = 16384, .max_frame_bytes = plenty, .viewporter = true};
    const DrawLimits no_viewporter{
        .max_dimension = 16384, .max_frame_bytes = plenty, .viewporter = false};
    struct Case {
        const char* what;
        SurfaceSize logical;
        std::int32_t output_scale;
        std::uint32_t fractional_120;
        DrawLimits limits;
        std::optional<BufferLayout> expected;
    };
    const Case cases[] = {
        {"scale 1", {640, 480}, 1, 0, roomy, BufferLayout{640, 480, 1, false}},
        {"integer scale 2", {400, 300}, 2, 0, roomy, BufferLayout{800, 600, 2, false}},
        {"a scale below 1 counts as 1", {400, 300}, 0, 0, roomy, BufferLayout{400, 300, 1, false}},
        {"fractional 1.5 through a viewport",
         {1280, 720},
         2,
         180,
         roomy,
         BufferLayout{1920, 1080, 1, true}},
        {"fractional sizes round", {101, 33}, 1, 150, roomy, BufferLayout{126, 41, 1, true}},
        {"fractional without a viewporter falls back to the integer scale",
         {1280, 720},
         2,
         180,
         no_viewporter,
         BufferLayout{2560, 1440, 2, false}},
        {"wider than the GPU draws: shrunk with its aspect",
         {20000, 1000},
         1,
         0,
         roomy,
         BufferLayout{16384, 819, 1, true}},
        {"scaled past the limit", {10000, 5000}, 2, 0, roomy, BufferLayout{16384, 8192, 1, true}},
        {"more bytes than a frame may take",
         {8000, 8000},
         1,
         0,
         DrawLimits{.max_dimension = 16384, .max_frame_bytes = 4 * 4000 * 4000, .viewporter = true},
         BufferLayout{4000, 4000, 1, true}},
        {"too large and no viewporter", {20000, 1000}, 1, 0, no_viewporter, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(buffer_layout(c.logical, c.output_scale, c.fractional_120, 1.0, c.limits),
                  c.expected)
            << c.what;
}

TEST(BufferLayout, ARenderScaleDrawsFewerPixelsThroughAViewport) {
    constexpr std::uint64_t plenty = 1ULL << 40;
    const DrawLimits roomy{.max_dimension = 16384, .max_frame_bytes = plenty, .viewporter = true};
    const DrawLimits no_viewporter{
        .max_dimension = 16384, .max_frame_bytes = plenty, .viewporter = false};
    struct Case {
        const char* what;
        SurfaceSize logical;
        std::int32_t output_scale;
        std::uint32_t fractional_120;
        double render_scale;
        DrawLimits limits;
        std::optional<BufferLayout> expected;
    };
    const Case cases[] = {
        {"half of 1920x1080", {1920, 1080}, 1, 0, 0.5, roomy, BufferLayout{960, 540, 1, true}},
        {"sides round to the nearest pixel",
         {1366, 767},
         1,
         0,
         0.5,
         roomy,
         BufferLayout{683, 384, 1, true}},
        {"a third", {1000, 100}, 1, 0, 1.0 / 3.0, roomy, BufferLayout{333, 33, 1, true}},
        {"at least one pixel a side", {1920, 2}, 1, 0, 0.001, roomy, BufferLayout{2, 1, 1, true}},
        {"a scale that changes no side needs no viewport",
         {1, 1},
         1,
         0,
         0.5,
         roomy,
         BufferLayout{1, 1, 1, false}},
        {"after the integer output scale",
         {1280, 720},
         2,
         0,
         0.75,
         roomy,
         BufferLayout{1920, 1080, 1, true}},
        {"half of an integer scale 2 is the logical size",
         {1280, 720},
         2,
         0,
         0.5,
         roomy,
         BufferLayout{1280, 720, 1, true}},
        {"after a fractional scale",
         {1280, 720},
         1,
         180,
         0.5,
         roomy,
         BufferLayout{960, 540, 1, true}},
        {"scale 1 changes nothing",
         {1920, 1080},
         2,
         0,
         1.0,
         roomy,
         BufferLayout{3840, 2160, 2, false}},
        {"without a viewporter: full size",
         {1920, 1080},
         1,
         0,
         0.5,
         no_viewporter,
         BufferLayout{1920, 1080, 1, false}},
        {"without a viewporter: full size at the integer scale",
         {1280, 720},
         2,
         180,
         0.5,
         no_viewporter,
         BufferLayout{2560, 1440, 2, false}},
        {"the GPU's limits still hold",
         {40000, 1000},
         1,
         0,
         0.5,
         roomy,
         BufferLayout{16384, 409, 1, true}},
        {"scaled within the limits needs no shrink",
         {20000, 1000},
         1,
         0,
         0.5,
         roomy,
         BufferLayout{10000, 500, 1, true}},
        {"the frame's bytes still hold",
         {16000, 16000},
         1,
         0,
         0.5,
         DrawLimits{.max_dimension = 16384, .max_frame_bytes = 4 * 4000 * 4000, .viewporter = true},
         BufferLayout{4000, 4000, 1, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            buffer_layout(c.logical, c.output_scale, c.fractional_120, c.render_scale, c.limits),
            c.expected)
            << c.what;
}

}  // namespace
}  // namespace duskloom::wayland
