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

// The size a configure asks for, with 1920 for a width of 0 and 1080 for a height of 0.
struct SurfaceSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const SurfaceSize&) const = default;
};
SurfaceSize surface_size(std::uint32_t width, std::uint32_t height);

}  // namespace duskloom::wayland
