/*
 * Sorts adapter descriptions into the order they are tried, and turns adapter names and device
 * types into text. The order is a list of positions in the caller's span, so a caller that keeps
 * its adapters in a parallel list can index it with the same numbers.
 */
#include "gpu/adapter_order.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

namespace duskloom::gpu {

std::vector<std::size_t> candidate_order(std::span<const AdapterDescription> adapters) {
    std::vector<std::size_t> vulkan;
    std::vector<std::size_t> gl;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        auto earlier = adapters.first(i);
        // The search covers just the entries before `i`, so the first of several equal
        // descriptions keeps its place. Equality takes in every field: the same GPU seen through
        // Vulkan and through GL counts as two adapters.
        if (std::find(earlier.begin(), earlier.end(), adapters[i]) != earlier.end())
            continue;
        if (adapters[i].backend == Backend::Vulkan)
            vulkan.push_back(i);
        else if (adapters[i].backend == Backend::Gl)
            gl.push_back(i);
    }
    auto key = [&](std::size_t i) -> std::uint8_t {
        return adapters[i].type == DeviceType::DiscreteGpu ? 0 : 1;
    };
    // The key has two values, so ties are common and the sort has to be stable to keep enumeration
    // order among them. With a Vulkan integrated GPU at 0, a GL adapter at 1 and a Vulkan discrete
    // GPU at 2, the result is 2, 0, 1.
    std::stable_sort(vulkan.begin(), vulkan.end(),
                     [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    vulkan.insert(vulkan.end(), gl.begin(), gl.end());
    return vulkan;
}

std::string quoted_name(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f)
                    out += fmt::format("\\u{{{:x}}}", byte);
                else
                    out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

std::string_view to_string(DeviceType type) {
    switch (type) {
        case DeviceType::IntegratedGpu:
            return "integrated GPU";
        case DeviceType::DiscreteGpu:
            return "discrete GPU";
        case DeviceType::VirtualGpu:
            return "virtual GPU";
        case DeviceType::Cpu:
            return "CPU";
        case DeviceType::Other:
            break;
    }
    return "other";
}

}  // namespace duskloom::gpu
