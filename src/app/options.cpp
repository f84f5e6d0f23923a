#include "app/options.hpp"

#include <charconv>
#include <system_error>

#include "cli/layer_name.hpp"
#include "text/terminal.hpp"

namespace duskloom::app {

Result<Options> make_options(const cli::Args& args, std::optional<std::string_view> render_scale) {
    auto layer = cli::parse_layer(args.layer);
    if (!layer)
        return std::unexpected(std::move(layer.error()));
    auto scale = parse_render_scale(render_scale);
    if (!scale)
        return std::unexpected(std::move(scale.error()));
    return Options{
        .shader_file = args.shader_file,
        .output = args.output,
        .fps = args.fps,
        .layer = *layer,
        .render_scale = *scale,
    };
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
