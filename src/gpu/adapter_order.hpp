// Which GPU adapters the context tries, and in which order. Pure functions over plain adapter
// descriptions, so the choice can be checked without a GPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace duskloom::gpu {

enum class DeviceType { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

// OpenGL ES is the only GL back end the program asks for; everything else is `Other`.
enum class Backend { Vulkan, Gl, Other };

struct AdapterDescription {
    std::string name;
    DeviceType type = DeviceType::Other;
    Backend backend = Backend::Other;
    // With name, type and back end these tell apart two answers about the same adapter.
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;

    bool operator==(const AdapterDescription&) const = default;
};

// Indices into `adapters` in the order they are tried: the Vulkan adapters, discrete GPUs
// first and otherwise in enumeration order, then the GL adapters in enumeration order.
// Adapters of other back ends are left out, and so is every repeat of an earlier adapter.
std::vector<std::size_t> candidate_order(std::span<const AdapterDescription> adapters);

// `text` between double quotes, with quotes, backslashes and control characters escaped.
std::string quoted_name(std::string_view text);

std::string_view to_string(DeviceType type);

}  // namespace duskloom::gpu
