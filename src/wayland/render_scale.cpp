#include "wayland/render_scale.hpp"

#include <charconv>
#include <system_error>

#include "text/terminal.hpp"

namespace duskloom::wayland {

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

}  // namespace duskloom::wayland
