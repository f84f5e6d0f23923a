// Which outputs get a layer surface, and the size a surface is drawn at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace duskloom::wayland {

// "all" and "*" (exactly, case-sensitive) put a surface on every output.
bool selects_all_outputs(std::string_view output_name);

// The position of the first output whose name equals `wanted` byte for byte; outputs without a
// name (or without information) never match.
std::optional<std::size_t> find_output(std::string_view wanted,
                                       std::span<const std::optional<std::string>> names);

// The outputs there are, for the warning about a name that matched none: "outputs here: A, B",
// "<unnamed>" for an output without a name, "no outputs here" for none.
std::string outputs_here(std::span<const std::optional<std::string>> names);

// The size a configure asks for, with 1920 for a width of 0 and 1080 for a height of 0.
struct SurfaceSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const SurfaceSize&) const = default;
};
SurfaceSize surface_size(std::uint32_t width, std::uint32_t height);

// How a surface of a logical size is drawn: the pixel size of its buffers, the buffer scale to
// set, and whether a viewport maps the buffers onto the logical size.
struct BufferLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t buffer_scale = 1;
    bool viewport = false;
    bool operator==(const BufferLayout&) const = default;
};

struct DrawLimits {
    // The largest texture side the GPU allows.
    std::uint32_t max_dimension = 0;
    // The most bytes one frame may take (4 per pixel).
    std::uint64_t max_frame_bytes = 0;
    // Whether the compositor offers wp_viewporter.
    bool viewporter = false;
};

// The output's integer scale gives buffers of logical * scale pixels with that buffer scale. A
// fractional scale (in 120ths, 0 when the compositor sent none) gives buffers of logical * scale
// rounded, shown through a viewport. A render scale below 1 then takes that fraction of each
// side (rounded, at least one pixel), shown through a viewport; without a viewporter it is left
// out. Buffers larger than the limits are shrunk, keeping their aspect, and shown through a
// viewport; absent when that is needed and there is no viewporter.
std::optional<BufferLayout> buffer_layout(SurfaceSize logical, std::int32_t output_scale,
                                          std::uint32_t fractional_scale_120, double render_scale,
                                          const DrawLimits& limits);

}  // namespace duskloom::wayland
