// Which Vulkan drivers are left out for hardware the machine does not have.
#include "gpu/vulkan_drivers.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace duskloom::gpu {
namespace {

namespace fs = std::filesystem;

TEST(AbsentVulkanDrivers, LeavesOutOnlyMesaHardwareDriversWithoutTheirGpu) {
    const std::string all =
        "intel_icd*,intel_hasvk_icd*,radeon_icd*,nouveau_icd*,virtio_icd*,gfxstream_vk_icd*,"
        "freedreno_icd*,panfrost_icd*,broadcom_icd*,powervr_mesa_icd*,asahi_icd*";
    struct Case {
        std::vector<std::string> kernel;
        std::string expected;
    };
    const Case cases[] = {
        // No GPU (or only one no Mesa driver serves): every hardware driver of Mesa's goes; the
        // software one and other vendors' drivers are not in the list at all.
        {{}, all},
        {{"nvidia"}, all},
        {{"i915"},
         "radeon_icd*,nouveau_icd*,virtio_icd*,gfxstream_vk_icd*,freedreno_icd*,panfrost_icd*,"
         "broadcom_icd*,powervr_mesa_icd*,asahi_icd*"},
        // The newer Intel kernel driver is not served by the older Vulkan driver.
        {{"xe"},
         "intel_hasvk_icd*,radeon_icd*,nouveau_icd*,virtio_icd*,gfxstream_vk_icd*,freedreno_icd*,"
         "panfrost_icd*,broadcom_icd*,powervr_mesa_icd*,asahi_icd*"},
        {{"amdgpu", "i915"},
         "nouveau_icd*,virtio_icd*,gfxstream_vk_icd*,freedreno_icd*,panfrost_icd*,broadcom_icd*,"
         "powervr_mesa_icd*,asahi_icd*"},
        {{"virtio_gpu"},
         "intel_icd*,intel_hasvk_icd*,radeon_icd*,nouveau_icd*,freedreno_icd*,panfrost_icd*,"
         "broadcom_icd*,powervr_mesa_icd*,asahi_icd*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.kernel));
        EXPECT_EQ(absent_vulkan_drivers(c.kernel), c.expected);
    }
}

class GpuKernelDrivers : public testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("duskloom-drm-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "bus" / "drivers" / "i915");
        fs::create_directories(root_ / "bus" / "drivers" / "amdgpu");
        fs::create_directories(root_ / "class");
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
};

TEST_F(GpuKernelDrivers, CountsEachDeviceOnceWithItsDriver) {
    struct Node {
        std::string name, device, driver;
    };
    // A GPU's card and render nodes share one device; a connector's device has no driver.
    const std::vector<Node> laptop{{"card0", "0000:00:02.0", "i915"},
                                   {"renderD128", "0000:00:02.0", "i915"},
                                   {"card1", "0000:03:00.0", "amdgpu"},
                                   {"renderD129", "0000:03:00.0", "amdgpu"},
                                   {"card0-DP-1", "card0-DP-1", ""}};
    const auto make = [&](const std::vector<Node>& nodes) {
        fs::remove_all(root_ / "class" / "drm");
        fs::create_directories(root_ / "class" / "drm");
        for (const Node& node : nodes) {
            const fs::path device = root_ / "devices" / node.device;
            if (fs::create_directories(device) && !node.driver.empty())
                fs::create_directory_symlink(root_ / "bus" / "drivers" / node.driver,
                                             device / "driver");
            fs::create_directories(root_ / "class" / "drm" / node.name);
            fs::create_directory_symlink(device, root_ / "class" / "drm" / node.name / "device");
        }
        return machine_gpus(root_ / "class" / "drm");
    };

    const auto both = make(laptop);
    EXPECT_EQ(both, (MachineGpus{.kernel_drivers = {"amdgpu", "i915"}, .count = 2}));
    EXPECT_TRUE(both && device_selection_useful(*both));

    const auto one = make({laptop[0], laptop[1], laptop[4]});
    EXPECT_EQ(one, (MachineGpus{.kernel_drivers = {"i915"}, .count = 1}));
    EXPECT_FALSE(one && device_selection_useful(*one));
}

TEST_F(GpuKernelDrivers, NoDrmFolderMeansNoGpuAnUnreadableClassMeansUnknown) {
    EXPECT_EQ(machine_gpus(root_ / "class" / "drm"), MachineGpus{});
    EXPECT_EQ(machine_gpus(root_ / "no-sysfs" / "class" / "drm"), std::nullopt);
    // A GPU whose driver cannot be read (as in a sandbox that hides it): unknown, not absent.
    fs::create_directories(root_ / "class" / "drm" / "card0");
    EXPECT_EQ(machine_gpus(root_ / "class" / "drm"), std::nullopt);
}

}  // namespace
}  // namespace duskloom::gpu
