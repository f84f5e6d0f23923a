// For the test programs that draw: frames on lavapipe, and Mesa's own allocations left out of
// the leak check.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace {

class GpuEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Without this the Vulkan loader also probes the hardware drivers, which leak a little
        // and are unloaded again before the leak check, so that no suppression could name them.
        for (const char* icd : {"/usr/share/vulkan/icd.d/lvp_icd.json",
                                "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"}) {
            if (std::filesystem::exists(icd)) {
                setenv("VK_ICD_FILENAMES", icd, 0);
                break;
            }
        }
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new GpuEnvironment);

}  // namespace

// Mesa's software drivers keep some allocations until the process ends; that is not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgallium\n"
           "leak:libvulkan_lvp\n"
           "leak:libEGL_mesa\n"
           "leak:libLLVM\n";
}
