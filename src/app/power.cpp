#include "app/power.hpp"

#include <charconv>
#include <fstream>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "app/options.hpp"
#include "text/terminal.hpp"

namespace duskloom::app {
namespace {

// The first line of a small sysfs file, or nothing.
std::string first_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::optional<std::uint32_t> parse_fps(std::string_view text) {
    std::uint32_t fps = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), fps);
    if (error != std::errc{} || stop != text.data() + text.size() || fps < 1 || fps > 1000)
        return std::nullopt;
    return fps;
}

}  // namespace

Result<std::optional<BatteryPolicy>> parse_battery_policy(std::optional<std::string_view> value) {
    if (!value || value->empty())
        return std::nullopt;
    const auto refuse = [&] {
        return fail("invalid {} \"{}\": expected pause, fps=N, scale=S or fps=N,scale=S",
                    battery_variable, terminal::cut_lines(*value, 64));
    };
    if (*value == "pause")
        return BatteryPolicy{.pause = true, .fps = std::nullopt, .scale = std::nullopt};
    BatteryPolicy policy;
    std::string_view rest = *value;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view part = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (comma != std::string_view::npos && rest.empty())
            return refuse();
        if (part.starts_with("fps=") && !policy.fps) {
            policy.fps = parse_fps(part.substr(4));
            if (!policy.fps)
                return refuse();
        } else if (part.starts_with("scale=") && !policy.scale) {
            auto scale = parse_render_scale(part.substr(6));
            if (!scale || part.size() == 6)
                return refuse();
            policy.scale = *scale;
        } else {
            return refuse();
        }
    }
    return policy;
}

std::string describe(const BatteryPolicy& policy) {
    if (policy.pause)
        return "drawing pauses";
    std::string text;
    if (policy.fps)
        text = fmt::format("at most {} frames a second", *policy.fps);
    if (policy.scale)
        text += fmt::format("{}at {:g} of each output's pixel size", text.empty() ? "" : " and ",
                            *policy.scale);
    return text;
}

bool on_battery(const std::filesystem::path& supplies) {
    std::error_code error;
    bool battery = false;
    for (const auto& entry : std::filesystem::directory_iterator(supplies, error)) {
        const std::string type = first_line(entry.path() / "type");
        // A mouse's or a headset's battery ("scope" Device) does not power the machine.
        if (type == "Battery")
            battery = battery || first_line(entry.path() / "scope") != "Device";
        else if (first_line(entry.path() / "online") == "1")
            return false;
    }
    return battery;
}

}  // namespace duskloom::app
