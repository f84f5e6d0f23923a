// Which Vulkan drivers are left out for hardware the machine does not have.
#include "renderer/vulkan_drivers.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace duskloom::renderer {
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

TEST_F(GpuKernelDrivers, ReadsTheDriverOfEveryDeviceOnce) {
    fs::create_directories(root_ / "class" / "drm");
    for (const auto& [name, driver] : std::vector<std::pair<std::string, std::string>>{
             {"card0", "i915"}, {"renderD128", "i915"}, {"card1", "amdgpu"}, {"card0-DP-1", ""}}) {
        const fs::path device = root_ / "devices" / name;
        fs::create_directories(device);
        if (!driver.empty())
            fs::create_directory_symlink(root_ / "bus" / "drivers" / driver, device / "driver");
        fs::create_directories(root_ / "class" / "drm" / name);
        fs::create_directory_symlink(device, root_ / "class" / "drm" / name / "device");
    }
    EXPECT_EQ(gpu_kernel_drivers(root_ / "class" / "drm"),
              (std::vector<std::string>{"amdgpu", "i915"}));
}

TEST_F(GpuKernelDrivers, NoDrmFolderMeansNoGpuAnUnreadableClassMeansUnknown) {
    EXPECT_EQ(gpu_kernel_drivers(root_ / "class" / "drm"), std::vector<std::string>{});
    EXPECT_EQ(gpu_kernel_drivers(root_ / "no-sysfs" / "class" / "drm"), std::nullopt);
    // A GPU whose driver cannot be read (as in a sandbox that hides it): unknown, not absent.
    fs::create_directories(root_ / "class" / "drm" / "card0");
    EXPECT_EQ(gpu_kernel_drivers(root_ / "class" / "drm"), std::nullopt);
}

}  // namespace
}  // namespace duskloom::renderer
