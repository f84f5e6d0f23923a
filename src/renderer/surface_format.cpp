#include "renderer/surface_format.hpp"

#include <algorithm>

namespace duskloom::renderer {
namespace {

bool in_range(WGPUTextureFormat format, WGPUTextureFormat first, WGPUTextureFormat last) {
    return format >= first && format <= last;
}

bool is_bc(WGPUTextureFormat format) {
    return in_range(format, WGPUTextureFormat_BC1RGBAUnorm, WGPUTextureFormat_BC7RGBAUnormSrgb);
}

bool is_etc2_or_eac(WGPUTextureFormat format) {
    return in_range(format, WGPUTextureFormat_ETC2RGB8Unorm, WGPUTextureFormat_EACRG11Snorm);
}

bool is_astc(WGPUTextureFormat format) {
    return in_range(format, WGPUTextureFormat_ASTC4x4Unorm, WGPUTextureFormat_ASTC12x12UnormSrgb);
}

}  // namespace

bool is_srgb(WGPUTextureFormat format) {
    switch (format) {
        case WGPUTextureFormat_RGBA8UnormSrgb:
        case WGPUTextureFormat_BGRA8UnormSrgb:
        case WGPUTextureFormat_BC1RGBAUnormSrgb:
        case WGPUTextureFormat_BC2RGBAUnormSrgb:
        case WGPUTextureFormat_BC3RGBAUnormSrgb:
        case WGPUTextureFormat_BC7RGBAUnormSrgb:
        case WGPUTextureFormat_ETC2RGB8UnormSrgb:
        case WGPUTextureFormat_ETC2RGB8A1UnormSrgb:
        case WGPUTextureFormat_ETC2RGBA8UnormSrgb:
            return true;
        default:
            // The ASTC formats alternate: each Unorm is followed by its UnormSrgb twin.
            return is_astc(format) && (static_cast<std::uint32_t>(format) -
                                       static_cast<std::uint32_t>(WGPUTextureFormat_ASTC4x4Unorm)) %
                                              2 ==
                                          1;
    }
}

std::vector<WGPUFeatureName> required_features(WGPUTextureFormat format) {
    if (is_bc(format))
        return {WGPUFeatureName_TextureCompressionBC};
    if (is_etc2_or_eac(format))
        return {WGPUFeatureName_TextureCompressionETC2};
    if (is_astc(format))
        return {WGPUFeatureName_TextureCompressionASTC};
    switch (format) {
        case WGPUTextureFormat_Depth32FloatStencil8:
            return {WGPUFeatureName_Depth32FloatStencil8};
        case WGPUTextureFormat_R16Unorm:
        case WGPUTextureFormat_RG16Unorm:
        case WGPUTextureFormat_RGBA16Unorm:
            return {WGPUFeatureName_Unorm16TextureFormats};
        case WGPUTextureFormat_R16Snorm:
        case WGPUTextureFormat_RG16Snorm:
        case WGPUTextureFormat_RGBA16Snorm:
            return {WGPUFeatureName_Snorm16TextureFormats};
        case WGPUTextureFormat_R8BG8Biplanar420Unorm:
            return {WGPUFeatureName_DawnMultiPlanarFormats};
        case WGPUTextureFormat_R10X6BG10X6Biplanar420Unorm:
            return {WGPUFeatureName_DawnMultiPlanarFormats, WGPUFeatureName_MultiPlanarFormatP010};
        case WGPUTextureFormat_R8BG8A8Triplanar420Unorm:
            return {WGPUFeatureName_DawnMultiPlanarFormats, WGPUFeatureName_MultiPlanarFormatNv12a};
        case WGPUTextureFormat_R8BG8Biplanar422Unorm:
            return {WGPUFeatureName_DawnMultiPlanarFormats, WGPUFeatureName_MultiPlanarFormatNv16};
        case WGPUTextureFormat_R8BG8Biplanar444Unorm:
            return {WGPUFeatureName_DawnMultiPlanarFormats, WGPUFeatureName_MultiPlanarFormatNv24};
        case WGPUTextureFormat_R10X6BG10X6Biplanar422Unorm:
            return {WGPUFeatureName_DawnMultiPlanarFormats, WGPUFeatureName_MultiPlanarFormatP210};
        case WGPUTextureFormat_R10X6BG10X6Biplanar444Unorm:
            return {WGPUFeatureName_DawnMultiPlanarFormats, WGPUFeatureName_MultiPlanarFormatP410};
        default:
            return {};
    }
}

Result<WGPUTextureFormat> choose_texture_format(std::span<const WGPUTextureFormat> offered,
                                                std::span<const WGPUFeatureName> enabled) {
    if (offered.empty())
        return fail("the surface offers no texture format");
    auto usable = [&](WGPUTextureFormat format) {
        return std::ranges::all_of(required_features(format), [&](WGPUFeatureName feature) {
            return std::ranges::find(enabled, feature) != enabled.end();
        });
    };
    if (auto it = std::ranges::find_if(
            offered, [&](WGPUTextureFormat f) { return !is_srgb(f) && usable(f); });
        it != offered.end())
        return *it;
    if (auto it = std::ranges::find_if(offered, usable); it != offered.end())
        return *it;
    return offered.front();
}

WGPUPresentMode choose_present_mode(std::uint32_t fps, std::span<const WGPUPresentMode> offered) {
    if (fps != 0 && std::ranges::find(offered, WGPUPresentMode_Immediate) != offered.end())
        return WGPUPresentMode_Immediate;
    return WGPUPresentMode_Fifo;
}

}  // namespace duskloom::renderer
