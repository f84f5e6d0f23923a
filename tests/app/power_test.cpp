#include "app/power.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace duskloom::app {
namespace {

TEST(ParseBatteryPolicy, TakesPauseARateAScaleOrBoth) {
    EXPECT_EQ(parse_battery_policy(std::nullopt), std::nullopt);
    EXPECT_EQ(parse_battery_policy(""), std::nullopt);
    const struct {
        std::string_view text;
        BatteryPolicy policy;
    } cases[] = {
        {"pause", {.pause = true, .fps = std::nullopt, .scale = std::nullopt}},
        {"fps=30", {.pause = false, .fps = 30, .scale = std::nullopt}},
        {"fps=1", {.pause = false, .fps = 1, .scale = std::nullopt}},
        {"scale=0.5", {.pause = false, .fps = std::nullopt, .scale = 0.5}},
        {"fps=15,scale=.25", {.pause = false, .fps = 15, .scale = 0.25}},
        {"scale=1,fps=1000", {.pause = false, .fps = 1000, .scale = 1.0}},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_battery_policy(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message();
        EXPECT_EQ(*parsed, c.policy) << c.text;
    }
}

TEST(ParseBatteryPolicy, RefusesAnythingElseNamingTheValue) {
    for (const std::string_view text : {"Pause",
                                        "pause,fps=30",
                                        "fps=",
                                        "fps=0",
                                        "fps=1001",
                                        "fps=-5",
                                        "fps=30x",
                                        "fps=3.5",
                                        "scale=",
                                        "scale=0",
                                        "scale=2",
                                        "scale=nan",
                                        "fps=30,",
                                        ",fps=30",
                                        "fps=30,fps=20",
                                        "scale=0.5,scale=0.5",
                                        "fps=30;scale=0.5",
                                        " fps=30",
                                        "frames=30",
                                        "off"}) {
        const auto parsed = parse_battery_policy(text);
        ASSERT_FALSE(parsed.has_value()) << '"' << text << '"';
        EXPECT_EQ(parsed.error().message(),
                  "invalid DUSKLOOM_ON_BATTERY \"" + std::string(text) +
                      "\": expected pause, fps=N, scale=S or fps=N,scale=S");
    }
}

TEST(DescribeBatteryPolicy, SaysWhatChanges) {
    EXPECT_EQ(describe({.pause = true, .fps = std::nullopt, .scale = std::nullopt}),
              "drawing pauses");
    EXPECT_EQ(describe({.pause = false, .fps = 20, .scale = 0.5}),
              "at most 20 frames a second and at 0.5 of each output's pixel size");
}

// A power-supply folder as the kernel lists it: each supply a folder with its type and, for
// supplies other than batteries, whether it is online.
class PowerSupplies : public testing::Test {
  protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("duskloom-power-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    void supply(const std::string& name, const std::string& type,
                std::optional<std::string> online = std::nullopt,
                std::optional<std::string> scope = std::nullopt) {
        std::filesystem::create_directories(root_ / name);
        std::ofstream(root_ / name / "type") << type << '\n';
        if (online)
            std::ofstream(root_ / name / "online") << *online << '\n';
        if (scope)
            std::ofstream(root_ / name / "scope") << *scope << '\n';
    }

    std::filesystem::path root_;
};

TEST_F(PowerSupplies, OnBatteryOnlyWithABatteryAndNoSupplyOnline) {
    EXPECT_FALSE(on_battery(root_)) << "no supply at all: a desktop";
    EXPECT_FALSE(on_battery(root_ / "missing"));
    supply("hidpp_battery_0", "Battery", std::nullopt, "Device");
    EXPECT_FALSE(on_battery(root_)) << "a desktop with a wireless mouse";
    supply("AC", "Mains", "1");
    EXPECT_FALSE(on_battery(root_)) << "mains alone";
    supply("BAT0", "Battery");
    EXPECT_FALSE(on_battery(root_)) << "a battery with mains online";
    supply("AC", "Mains", "0");
    EXPECT_TRUE(on_battery(root_)) << "a battery with mains offline";
    supply("ucsi-source-psy-USBC000:001", "USB", "1");
    EXPECT_FALSE(on_battery(root_)) << "a USB-C charger online";
    supply("ucsi-source-psy-USBC000:001", "USB", "0");
    EXPECT_TRUE(on_battery(root_)) << "a USB-C charger offline";
}

}  // namespace
}  // namespace duskloom::app
