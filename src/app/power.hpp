// Power: what the program does while the machine runs on its battery, and whether it does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace duskloom::app {

// The environment variable that says what to do on battery.
inline constexpr const char* battery_variable = "DUSKLOOM_ON_BATTERY";

// What changes while no AC supply is online: drawing pauses, or a frame-rate cap or a render
// scale (or both) take the place of the configured ones.
struct BatteryPolicy {
    bool pause = false;
    std::optional<std::uint32_t> fps;
    std::optional<double> scale;

    bool operator==(const BatteryPolicy&) const = default;
};

// The policy from the variable's value: none when it is unset or empty; "pause", "fps=N"
// (N from 1 to 1000), "scale=S" (as DUSKLOOM_RENDER_SCALE takes it) or "fps=N,scale=S" in
// either order. Anything else is an error that quotes the value.
Result<std::optional<BatteryPolicy>> parse_battery_policy(std::optional<std::string_view> value);

// What the policy does, for the log: "drawing pauses", "at most 30 frames a second and at 0.5 of
// each output's pixel size".
std::string describe(const BatteryPolicy& policy);

// The folder the kernel lists the power supplies in.
inline const std::filesystem::path power_supplies = "/sys/class/power_supply";

// Whether the machine runs on its battery, from the power supplies listed in `supplies`: a
// battery of its own is there ("type" Battery, not of "scope" Device, as a wireless mouse's is)
// and no other supply (Mains, USB, ...) says it is "online".
// A machine without a battery, or a folder that cannot be read, is not on battery.
bool on_battery(const std::filesystem::path& supplies);

}  // namespace duskloom::app
