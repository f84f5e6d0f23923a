// Parsing the command line into Args.
#include "cli/args.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace duskloom::cli {

namespace {

// The frame rate is read as a signed 64-bit number, then range-checked.
std::expected<std::uint32_t, std::string> parse_fps(std::string_view text) {
    if (text.empty())
        return std::unexpected("cannot parse integer from empty string");
    std::string_view digits = text;
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-')
        digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::unexpected("invalid digit found in string");

    // Accumulate towards the sign so that the most negative value fits.
    std::int64_t value = 0;
    for (const char c : digits) {
        const int digit = c - '0';
        if (negative) {
            if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
                return std::unexpected("number too small to fit in target type");
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
                return std::unexpected("number too large to fit in target type");
            value = value * 10 + digit;
        }
    }
    constexpr std::int64_t max = std::numeric_limits<std::uint32_t>::max();
    if (value < 0 || value > max)
        return std::unexpected(fmt::format("{} is not in 0..={}", value, max));
    return static_cast<std::uint32_t>(value);
}

Command make_command() {
    Command c;
    c.name = std::string(command_name);
    c.version = std::string(command_version);
    c.about = "Run a GLSL/WGSL fragment shader as a fullscreen Wayland layer surface";
    c.positionals = {
        {"output", "OUTPUT",
         R"(Wayland output name (e.g. "HDMI-A-1") or "all" / "*" for every output)"},
        {"shader_file", "SHADER_FILE",
         "Path to the fragment shader file (.frag / .glsl = GLSL, .wgsl = WGSL)", false},
    };
    c.options = {
        {"fps", "fps", "FPS", "Target frame rate. 0 = vsync (default)", "0",
         [](std::string_view value) -> std::optional<std::string> {
             auto fps = parse_fps(value);
             if (fps)
                 return std::nullopt;
             return std::move(fps.error());
         }},
        {"layer",
         "layer",
         "LAYER",
         "Layer to render on: background, bottom, top, overlay",
         "background",
         {}},
    };
    return c;
}

}  // namespace

const Command& command_definition() {
    static const Command definition = make_command();
    return definition;
}

std::expected<Args, EarlyExit> parse_args(std::span<const std::string> argv) {
    const Command& cmd = command_definition();
    const std::string bin =
        argv.empty() ? std::string(command_name) : program_name(argv[0], command_name);
    auto matches = parse(cmd, bin, argv.empty() ? argv : argv.subspan(1));
    if (!matches)
        return std::unexpected(std::move(matches.error()));

    // Every value is present after a successful parse (required positionals, defaulted
    // options); a gap would be a fault in the definition, reported like a parse error.
    std::optional<EarlyExit> missing;
    const auto take = [&](std::string_view id) {
        auto value = matches->take(id);
        if (!value && !missing)
            missing = usage_error(
                cmd, bin, fmt::format("the following required argument was not provided: {}", id));
        return value.value_or(std::string());
    };
    Args args;
    args.output = take("output");
    args.shader_file = std::filesystem::path(take("shader_file"));
    const std::string fps = take("fps");
    args.layer = take("layer");
    if (missing)
        return std::unexpected(std::move(*missing));
    args.fps = parse_fps(fps).value_or(0);
    return args;
}

}  // namespace duskloom::cli
