#include "app/options.hpp"

#include <charconv>
#include <cstdlib>
#include <system_error>

#include "cli/layer_name.hpp"
#include "text/terminal.hpp"

namespace duskloom::app {

Environment environment_variables() {
    const auto variable = [](const char* name) -> std::optional<std::string_view> {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string_view>(value) : std::nullopt;
    };
    return {
        .render_scale = variable(render_scale_variable),
        .audio = variable(audio_variable),
        .on_battery = variable(battery_variable),
    };
}

Result<Options> make_options(const cli::Args& args, const Environment& environment) {
    auto layer = cli::parse_layer(args.layer);
    if (!layer)
        return std::unexpected(std::move(layer.error()));
    auto scale = parse_render_scale(environment.render_scale);
    if (!scale)
        return std::unexpected(std::move(scale.error()));
    auto sound = parse_sound_choice(environment.audio);
    if (!sound)
        return std::unexpected(std::move(sound.error()));
    auto battery = parse_battery_policy(environment.on_battery);
    if (!battery)
        return std::unexpected(std::move(battery.error()));
    return Options{
        .shader_file = args.shader_file,
        .output = args.output,
        .fps = args.fps,
        .layer = *layer,
        .render_scale = *scale,
        .sound = *sound,
        .on_battery = *battery,
    };
}

Result<SoundChoice> parse_sound_choice(std::optional<std::string_view> value) {
    if (!value || value->empty())
        return SoundChoice::AsAsked;
    if (*value == "output")
        return SoundChoice::Output;
    if (*value == "input")
        return SoundChoice::Input;
    if (*value == "off")
        return SoundChoice::Off;
    return fail("invalid {} \"{}\": expected output, input or off", audio_variable,
                terminal::cut_lines(*value, 64));
}

Result<double> parse_render_scale(std::optional<std::string_view> value) {
    if (!value || value->empty())
        return 1.0;
    const char* const begin = value->data();
    const char* const end = begin + value->size();
    double scale = 0.0;
    // No leading sign, white space or hexadecimal form; "nan" and "inf" parse, and fall out of
    // the range below.
    const auto [stop, error] = std::from_chars(begin, end, scale, std::chars_format::general);
    if (error != std::errc{} || stop != end || !(scale > 0.0 && scale <= 1.0))
        // The value as given, cut: it may be anything the environment holds.
        return fail("invalid {} \"{}\": expected a number greater than 0 and at most 1",
                    render_scale_variable, terminal::cut_lines(*value, 64));
    return scale;
}

}  // namespace duskloom::app
