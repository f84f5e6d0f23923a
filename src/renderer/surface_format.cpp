#include "renderer/surface_format.hpp"

#include <algorithm>

namespace duskloom::renderer {

bool is_srgb(WGPUTextureFormat format) {
    return format == WGPUTextureFormat_RGBA8UnormSrgb || format == WGPUTextureFormat_BGRA8UnormSrgb;
}

Result<WGPUTextureFormat> choose_texture_format(std::span<const WGPUTextureFormat> offered) {
    if (offered.empty())
        return fail("the surface offers no texture format");
    if (auto it = std::ranges::find_if(offered, [](auto format) { return !is_srgb(format); });
        it != offered.end())
        return *it;
    return offered.front();
}

}  // namespace duskloom::renderer
