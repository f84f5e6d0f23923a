// For the test programs that draw: frames on lavapipe, Mesa's own allocations left out of the
// leak check, and a leak check that survives the drivers' thread-local storage.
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

// The leak check does not take thread-local storage as roots. Its walk over the blocks that
// libraries allocate there on demand sometimes crashes ("Tracer caught signal 11") once the
// Vulkan loader has loaded and unloaded its layers; the program keeps nothing in thread-local
// storage, so the check finds every leak it found before.
extern "C" const char* __lsan_default_options() {
    return "use_tls=0";
}
