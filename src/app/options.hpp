// What the program is asked to do, from its command line and its environment, in one value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/power.hpp"
#include "base/error.hpp"
#include "base/layer.hpp"
#include "cli/args.hpp"

namespace duskloom::app {

// The environment variable that sets the render scale.
inline constexpr const char* render_scale_variable = "DUSKLOOM_RENDER_SCALE";
// The environment variable that says what sound inputs read.
inline constexpr const char* audio_variable = "DUSKLOOM_AUDIO";

// What a shader's sound inputs read: by default what each asks for (music and sound files the
// sound the default output plays, a microphone the default input), or for every one of them
// the output, the input, or silence without listening at all.
enum class SoundChoice { AsAsked, Output, Input, Off };

// The program's variables as the environment holds them (none: unset).
struct Environment {
    std::optional<std::string_view> render_scale;
    std::optional<std::string_view> audio;
    std::optional<std::string_view> on_battery;
};

// The variables of this process's environment.
Environment environment_variables();

struct Options {
    // The shader file or project; any bytes.
    std::filesystem::path shader_file;
    // An output name, or "all" / "*" for every output.
    std::string output;
    // 0 draws at the compositor's pace.
    std::uint32_t fps = 0;
    Layer layer = Layer::Background;
    // The fraction of each output's pixel size that frames are drawn at, in (0, 1]; the
    // compositor scales the smaller frames up to the whole output.
    double render_scale = 1.0;
    SoundChoice sound = SoundChoice::AsAsked;
    // What changes on battery; none: nothing.
    std::optional<BatteryPolicy> on_battery;
};

// The options of `args` with the settings of the environment's variables. A layer name or a
// variable's value that is not valid is an error.
Result<Options> make_options(const cli::Args& args, const Environment& environment);

// The render scale from the variable's value: 1 when it is unset (none) or empty; otherwise a
// plain decimal number ("0.5", ".75", "1", "5e-1") greater than 0 and at most 1, with nothing
// before or after it. Anything else is an error that quotes the value.
Result<double> parse_render_scale(std::optional<std::string_view> value);

// What sound inputs read from the variable's value: as asked when it is unset or empty;
// "output", "input" or "off" as written. Anything else is an error that quotes the value.
Result<SoundChoice> parse_sound_choice(std::optional<std::string_view> value);

}  // namespace duskloom::app
