#include "gpu/gpu_error.hpp"

#include <gtest/gtest.h>

#include "gpu/gpu_context.hpp"
#include "gpu/webgpu/library.hpp"

namespace duskloom::renderer {
namespace {

TEST(GpuError, UncapturedErrorSaysWhatKindOfGpuErrorWithTheTextAsCause) {
    struct Case {
        WGPUErrorType type;
        const char* message;
    };
    const Case cases[] = {
        {WGPUErrorType_Validation, "GPU validation error"},
        {WGPUErrorType_OutOfMemory, "GPU out-of-memory error"},
        {WGPUErrorType_Internal, "GPU internal error"},
        {WGPUErrorType_Unknown, "GPU error"},
    };
    for (const auto& c : cases) {
        auto error = uncaptured_error(c.type, "what Dawn said");
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(error.causes(), std::vector<std::string>{"what Dawn said"});
    }
    EXPECT_TRUE(uncaptured_error(WGPUErrorType_Validation, "").causes().empty());
}

TEST(GpuErrorDeathTest, EndingNowWritesTheReportIfAnyAndExitsWithTheStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Error report("GPU validation error", {"bad shader"});
    struct Case {
        int status;
        const Error* report;
        const char* stderr_text;
    };
    const Case cases[] = {
        {1, &report, "^Error: GPU validation error\n\nCaused by:\n    bad shader\n$"},
        {0, nullptr, "^$"},
        {3, &report, "^Error: GPU validation error\n"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(end_process_now(c.status, c.report), ::testing::ExitedWithCode(c.status),
                    c.stderr_text)
            << c.status;
}

TEST(GpuErrorDeathTest, UncapturedErrorFromDawnEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto broken_shader = [] {
        auto context = GpuContext::create(Backends::VulkanOnly);
        if (!context)
            return;
        WGPUShaderSourceWGSL wgsl{};
        wgsl.chain.sType = WGPUSType_ShaderSourceWGSL;
        wgsl.code = gpu::str("@fragment fn main() -> @location(0) vec4f { return nope; }");
        WGPUShaderModuleDescriptor descriptor{};
        descriptor.nextInChain = &wgsl.chain;
        auto module = (*context)->device.create_shader_module(descriptor);
    };
    EXPECT_EXIT(broken_shader(), ::testing::ExitedWithCode(1),
                "Error: GPU validation error\n\nCaused by:\n    .*unresolved value 'nope'");
}

TEST(WebGpuLibrary, MissingLibraryIsAnErrorThatNamesIt) {
    const std::vector<std::string> nowhere{"/nonexistent/duskloom/libwebgpu_wrapper.so"};
    auto api = gpu::load_api_from(nowhere);
    ASSERT_FALSE(api);
    EXPECT_EQ(api.error().message(), "failed to load the WebGPU library libwebgpu_wrapper.so");
    ASSERT_EQ(api.error().causes().size(), 1u);
    EXPECT_NE(api.error().causes()[0].find("/nonexistent/duskloom/libwebgpu_wrapper.so"),
              std::string::npos);
}

TEST(WebGpuLibrary, LibraryWithoutTheFunctionsIsRejected) {
    const std::vector<std::string> wrong{"libm.so.6"};
    auto api = gpu::load_api_from(wrong);
    ASSERT_FALSE(api);
    EXPECT_EQ(api.error().message(), "failed to load the WebGPU library libwebgpu_wrapper.so");
    ASSERT_EQ(api.error().causes().size(), 1u);
    EXPECT_NE(api.error().causes()[0].find("wgpuCreateInstance"), std::string::npos);
}

TEST(WebGpuLibrary, IsFoundWithoutAnyEnvironment) {
    auto candidates = gpu::library_candidates();
    ASSERT_FALSE(candidates.empty());
    auto api = gpu::load_api();
    ASSERT_TRUE(api) << format_report(api.error());
    EXPECT_NE((*api)->CreateInstance, nullptr);
    EXPECT_NE((*api)->BindGroupRelease, nullptr);
}

}  // namespace
}  // namespace duskloom::renderer
