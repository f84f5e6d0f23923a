// The Vulkan loader opens every installed driver to ask it for devices, and keeps each one
// loaded: a few MiB of memory and some start-up time per driver, also for the hardware that is
// not there. The drivers of Mesa's that serve none of the machine's GPUs are left out, and so
// is Mesa's device-selection layer where there is no choice of GPU to make.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace duskloom::gpu {

// The GPUs of a machine as the kernel lists them.
struct MachineGpus {
    // Their kernel drivers, such as "i915" or "amdgpu", each once, sorted.
    std::vector<std::string> kernel_drivers;
    // How many devices (a GPU's card and render nodes are one device).
    std::size_t count = 0;

    bool operator==(const MachineGpus&) const = default;
};

// The GPUs in `drm_class` (the sysfs class folder of DRM devices, whose entries link to their
// device); none when there are none (also when the class folder is missing from a readable
// parent: no DRM at all), nothing when it or the driver of a GPU in it cannot be read (the
// machine's GPUs are then unknown).
std::optional<MachineGpus> machine_gpus(const std::filesystem::path& drm_class = "/sys/class/drm");

// The loader's globs (comma-separated, matched against driver manifest names) for the Mesa
// hardware drivers that serve none of `kernel_drivers`; empty when none can be left out.
// Drivers this list does not know (other vendors', the software one) are never left out.
std::string absent_vulkan_drivers(std::span<const std::string> kernel_drivers);

// Mesa's device-selection layer puts the GPU that drives the display first. It links the X11
// libraries, is opened and closed again on each of the loader's calls, and connects to the
// display twice; with fewer than two GPUs it has nothing to choose between (a software driver
// comes after any GPU in the program's own order anyway).
bool device_selection_useful(const MachineGpus& gpus);

// Tells the Vulkan loader to leave out the drivers for hardware the machine does not have,
// unless the user has chosen drivers through the loader's own variables, and to leave out the
// device-selection layer where it is not useful, unless the user has set any of the layer's or
// the loader's layer variables. Sets environment variables (logged when the GPU is set up):
// call it before any other thread runs.
void trim_vulkan_loader();

}  // namespace duskloom::gpu
