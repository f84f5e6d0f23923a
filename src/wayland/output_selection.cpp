#include "wayland/output_selection.hpp"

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

SurfaceSize surface_size(std::uint32_t width, std::uint32_t height) {
    return {width == 0 ? 1920U : width, height == 0 ? 1080U : height};
}

}  // namespace duskloom::wayland
