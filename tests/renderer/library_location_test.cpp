// Where the program looks for the Dawn library: beside itself in the build tree, and in the
// private directory of an installed program, wherever its prefix has been moved.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/webgpu/library.hpp"

namespace duskloom::gpu {
namespace {

TEST(WebGpuLibraryLocation, FollowsTheProgramsOwnDirectory) {
    struct Case {
        const char* exe_dir;
        const char* private_dir;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"/home/ann/duskloom/build/",
         "../lib/duskloom",
         {"/home/ann/duskloom/build/libwebgpu_wrapper.so",
          "/home/ann/duskloom/lib/duskloom/libwebgpu_wrapper.so"}},
        {"/usr/bin",
         "../lib/duskloom",
         {"/usr/bin/libwebgpu_wrapper.so", "/usr/lib/duskloom/libwebgpu_wrapper.so"}},
        {"/tmp/moved prefix/bin/",
         "../lib/duskloom",
         {"/tmp/moved prefix/bin/libwebgpu_wrapper.so",
          "/tmp/moved prefix/lib/duskloom/libwebgpu_wrapper.so"}},
        {"/opt/d/libexec/duskloom/",
         "../../lib/duskloom",
         {"/opt/d/libexec/duskloom/libwebgpu_wrapper.so",
          "/opt/d/lib/duskloom/libwebgpu_wrapper.so"}},
        {"", "../lib/duskloom", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe_dir);
        EXPECT_EQ(library_candidates(c.exe_dir, c.private_dir), c.expected);
    }
}

}  // namespace
}  // namespace duskloom::gpu
