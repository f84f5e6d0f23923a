// The Vulkan loader opens every installed driver to ask it for devices, and keeps each one
// loaded: a few MiB of memory and some start-up time per driver, also for the hardware that is
// not there. The drivers of Mesa's that serve none of the machine's GPUs are left out.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace duskloom::renderer {

// The kernel drivers of the GPUs in `drm_class` (the sysfs class folder of DRM devices, whose
// entries link to their device), such as "i915" or "amdgpu"; empty when there are none (also
// when the class folder is missing from a readable parent: no DRM at all), nothing when it or
// the driver of a GPU in it cannot be read (the machine's GPUs are then unknown).
std::optional<std::vector<std::string>> gpu_kernel_drivers(
    const std::filesystem::path& drm_class = "/sys/class/drm");

// The loader's globs (comma-separated, matched against driver manifest names) for the Mesa
// hardware drivers that serve none of `kernel_drivers`; empty when none can be left out.
// Drivers this list does not know (other vendors', the software one) are never left out.
std::string absent_vulkan_drivers(std::span<const std::string> kernel_drivers);

// Tells the Vulkan loader to leave out the drivers for hardware the machine does not have,
// unless the user has chosen drivers through the loader's own variables. Sets an environment
// variable (logged when the GPU is set up): call it before any other thread runs.
void leave_out_absent_vulkan_drivers();

}  // namespace duskloom::renderer
