#include "wayland/output_selection.hpp"

#include <algorithm>
#include <cmath>

namespace duskloom::wayland {

bool selects_all_outputs(std::string_view output_name) {
    return output_name == "all" || output_name == "*";
}

std::optional<std::size_t> find_output(std::string_view wanted,
                                       std::span<const std::optional<std::string>> names) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] && *names[i] == wanted)
            return i;
    return std::nullopt;
}

std::string outputs_here(std::span<const std::optional<std::string>> names) {
    if (names.empty())
        return "no outputs here";
    std::string text = "outputs here: ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += names[i] ? *names[i] : "<unnamed>";
    }
    return text;
}

SurfaceSize surface_size(std::uint32_t width, std::uint32_t height) {
    return {width == 0 ? 1920U : width, height == 0 ? 1080U : height};
}

std::optional<BufferLayout> buffer_layout(SurfaceSize logical, std::int32_t output_scale,
                                          std::uint32_t fractional_scale_120, double render_scale,
                                          const DrawLimits& limits) {
    double width = logical.width;
    double height = logical.height;
    BufferLayout layout;
    if (fractional_scale_120 != 0 && limits.viewporter) {
        width = std::round(width * fractional_scale_120 / 120.0);
        height = std::round(height * fractional_scale_120 / 120.0);
        layout.viewport = true;
    } else {
        layout.buffer_scale = std::max(output_scale, 1);
        width *= layout.buffer_scale;
        height *= layout.buffer_scale;
    }
    // A render scale draws fewer pixels, which the compositor stretches over the output.
    if (render_scale < 1.0 && limits.viewporter) {
        const double scaled_width = std::max(1.0, std::round(width * render_scale));
        const double scaled_height = std::max(1.0, std::round(height * render_scale));
        if (scaled_width != width || scaled_height != height) {
            width = scaled_width;
            height = scaled_height;
            layout.buffer_scale = 1;
            layout.viewport = true;
        }
    }
    // Shrink, keeping the aspect, until both sides and the frame's bytes fit.
    double shrink = 1.0;
    if (limits.max_dimension > 0)
        shrink = std::min({shrink, limits.max_dimension / width, limits.max_dimension / height});
    if (limits.max_frame_bytes > 0)
        shrink = std::min(shrink, std::sqrt(static_cast<double>(limits.max_frame_bytes) / 4.0 /
                                            (width * height)));
    if (shrink < 1.0) {
        if (!limits.viewporter)
            return std::nullopt;
        width = std::max(1.0, std::floor(width * shrink));
        height = std::max(1.0, std::floor(height * shrink));
        layout.buffer_scale = 1;
        layout.viewport = true;
    }
    layout.width = static_cast<std::uint32_t>(std::max(1.0, width));
    layout.height = static_cast<std::uint32_t>(std::max(1.0, height));
    return layout;
}

}  // namespace duskloom::wayland
