#include "gpu/vulkan_drivers.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace duskloom::gpu {

namespace fs = std::filesystem;

namespace {

// Mesa's Vulkan drivers for hardware, by manifest name, with the kernel drivers of the GPUs
// they can drive.
struct MesaDriver {
    std::string_view manifest;
    std::array<std::string_view, 2> kernel;
};

constexpr std::array mesa_drivers{
    MesaDriver{"intel_icd", {"i915", "xe"}},
    MesaDriver{"intel_hasvk_icd", {"i915", ""}},
    MesaDriver{"radeon_icd", {"amdgpu", "radeon"}},
    MesaDriver{"nouveau_icd", {"nouveau", ""}},
    MesaDriver{"virtio_icd", {"virtio_gpu", ""}},
    MesaDriver{"gfxstream_vk_icd", {"virtio_gpu", ""}},
    MesaDriver{"freedreno_icd", {"msm", ""}},
    MesaDriver{"panfrost_icd", {"panfrost", "panthor"}},
    MesaDriver{"broadcom_icd", {"v3d", ""}},
    MesaDriver{"powervr_mesa_icd", {"pvr", ""}},
    MesaDriver{"asahi_icd", {"asahi", ""}},
};

// The loader's variables through which a user picks drivers; any of them set means the user's
// choice stands as it is.
constexpr std::array driver_choices{"VK_ICD_FILENAMES", "VK_DRIVER_FILES", "VK_ADD_DRIVER_FILES",
                                    "VK_LOADER_DRIVERS_SELECT", "VK_LOADER_DRIVERS_DISABLE"};

// The same for layers and for the choices the device-selection layer itself reads.
constexpr std::array layer_choices{
    "VK_INSTANCE_LAYERS", "VK_LOADER_LAYERS_ENABLE", "VK_LOADER_LAYERS_DISABLE",
    "NODEVICE_SELECT",    "MESA_VK_DEVICE_SELECT",   "MESA_VK_DEVICE_SELECT_FORCE_DEFAULT_DEVICE",
    "DRI_PRIME"};

bool any_set(std::span<const char* const> names) {
    return std::any_of(names.begin(), names.end(),
                       [](const char* name) { return std::getenv(name) != nullptr; });
}

// A GPU's own entry in the DRM class: "card" or "renderD" and a number (not a connector such
// as "card0-DP-1").
bool is_gpu_node(std::string_view name) {
    for (std::string_view prefix : {std::string_view("card"), std::string_view("renderD")}) {
        if (name.starts_with(prefix) && name.size() > prefix.size() &&
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                        [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    }
    return false;
}

}  // namespace

std::optional<MachineGpus> machine_gpus(const fs::path& drm_class) {
    std::error_code error;
    MachineGpus gpus;
    // Without the DRM subsystem the class has no folder at all: the machine has no such GPU.
    if (!fs::exists(drm_class, error) && !error && fs::is_directory(drm_class.parent_path(), error))
        return gpus;
    fs::directory_iterator entries(drm_class, error);
    if (error)
        return std::nullopt;
    std::vector<fs::path> devices;
    for (const auto& entry : entries) {
        const bool gpu_node = is_gpu_node(entry.path().filename().string());
        const auto driver = fs::read_symlink(entry.path() / "device" / "driver", error);
        if (error || driver.filename().empty()) {
            // Connectors and the version file have no driver of their own; a GPU whose driver
            // cannot be read leaves the machine's GPUs unknown.
            if (gpu_node)
                return std::nullopt;
            continue;
        }
        if (gpu_node) {
            auto device = fs::canonical(entry.path() / "device", error);
            if (error)
                return std::nullopt;
            if (std::find(devices.begin(), devices.end(), device) == devices.end())
                devices.push_back(std::move(device));
        }
        auto name = driver.filename().string();
        if (std::find(gpus.kernel_drivers.begin(), gpus.kernel_drivers.end(), name) ==
            gpus.kernel_drivers.end())
            gpus.kernel_drivers.push_back(std::move(name));
    }
    std::sort(gpus.kernel_drivers.begin(), gpus.kernel_drivers.end());
    gpus.count = devices.size();
    return gpus;
}

std::string absent_vulkan_drivers(std::span<const std::string> kernel_drivers) {
    const auto present = [&](std::string_view kernel) {
        return !kernel.empty() && std::find(kernel_drivers.begin(), kernel_drivers.end(), kernel) !=
                                      kernel_drivers.end();
    };
    std::string globs;
    for (const MesaDriver& driver : mesa_drivers) {
        if (std::any_of(driver.kernel.begin(), driver.kernel.end(), present))
            continue;
        if (!globs.empty())
            globs += ',';
        globs += driver.manifest;
        globs += '*';
    }
    return globs;
}

bool device_selection_useful(const MachineGpus& gpus) {
    return gpus.count >= 2;
}

void trim_vulkan_loader() {
    const auto gpus = machine_gpus();
    if (!gpus)
        return;
    if (!any_set(driver_choices)) {
        const std::string globs = absent_vulkan_drivers(gpus->kernel_drivers);
        if (!globs.empty())
            setenv("VK_LOADER_DRIVERS_DISABLE", globs.c_str(), 0);
    }
    // The layer's own switch: the loader then does not open it at all.
    if (!any_set(layer_choices) && !device_selection_useful(*gpus))
        setenv("NODEVICE_SELECT", "1", 0);
}

}  // namespace duskloom::gpu
