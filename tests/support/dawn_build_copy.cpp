// Test programs live apart from the program in the build tree, so the places the loader looks
// for the Dawn library (beside the executable, the installed private directory) do not hold it.
// Linked into every test program: adds the build's copy by its absolute path before main runs.
#include "gpu/webgpu/library.hpp"

#ifndef DUSKLOOM_DAWN_BUILD_COPY
#error "DUSKLOOM_DAWN_BUILD_COPY must name the build's copy of the Dawn library"
#endif

namespace {

[[maybe_unused]] const bool added =
    (duskloom::gpu::add_library_location(DUSKLOOM_DAWN_BUILD_COPY), true);

}  // namespace
