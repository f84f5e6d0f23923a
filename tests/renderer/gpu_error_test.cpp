#include "gpu/gpu_error.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/gpu_context.hpp"
#include "gpu/webgpu/library.hpp"

namespace duskloom::gpu {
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
    // The text may quote the shader: each line of it is cut to a line's worth, and its control
    // bytes are shown escaped.
    const std::string long_line(5000, 'a');
    EXPECT_EQ(
        uncaptured_error(WGPUErrorType_Validation, "error: x\n" + long_line + "\n\x1b[2J\n")
            .causes(),
        std::vector<std::string>{"error: x\n" + long_line.substr(0, 199) + "\u2026\n\\x1b[2J\n"});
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

TEST(GpuError, OnlyALostDeviceIsALossWithTheTextAsCause) {
    struct Case {
        WGPUDeviceLostReason reason;
        const char* text;
        bool loss;
        std::vector<std::string> causes;
    };
    const Case cases[] = {
        {WGPUDeviceLostReason_Unknown, "the driver reset", true, {"the driver reset"}},
        {WGPUDeviceLostReason_Unknown, "", true, {}},
        // Ended on purpose, at the program's end or with the instance.
        {WGPUDeviceLostReason_Destroyed, "destroyed", false, {}},
        {WGPUDeviceLostReason_CallbackCancelled, "instance dropped", false, {}},
        // Reported by whoever asked for the device.
        {WGPUDeviceLostReason_FailedCreation, "no device", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const auto loss = device_loss(c.reason, c.text);
        ASSERT_EQ(loss.has_value(), c.loss);
        if (!loss)
            continue;
        EXPECT_EQ(loss->message(), "GPU device lost");
        EXPECT_EQ(loss->causes(), c.causes);
    }
}

// A function of the library that the program itself has no use for.
template <class Function>
Function library_function(const char* name) {
    for (const auto& path : gpu::library_candidates()) {
        if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD))
            return reinterpret_cast<Function>(dlsym(library, name));
    }
    return nullptr;
}

// A device that the GPU layer loses ends the process with the report and status 1, whatever is
// drawing: the service that started the program starts it again. One destroyed on purpose is no
// loss, and the process goes on.
TEST(GpuErrorDeathTest, ALostDeviceEndsTheProcessOneDestroyedOnPurposeDoesNot) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using ForceLoss = void (*)(WGPUDevice, WGPUDeviceLostReason, WGPUStringView);
    using Destroy = void (*)(WGPUDevice);
    const auto end_device = [](bool lose) {
        auto context = GpuContext::create(Backends::VulkanOnly);
        if (!context)
            std::_Exit(2);
        const WGPUDevice device = (*context)->device.get();
        if (lose) {
            const auto force_loss = library_function<ForceLoss>("wgpuDeviceForceLoss");
            if (!force_loss)
                std::_Exit(3);
            force_loss(device, WGPUDeviceLostReason_Unknown, gpu::str("the driver reset"));
        } else {
            const auto destroy = library_function<Destroy>("wgpuDeviceDestroy");
            if (!destroy)
                std::_Exit(3);
            destroy(device);
        }
        // A call that has the library deliver what is pending.
        static_cast<void>(gpu::wait_submitted_work_done((*context)->instance, (*context)->queue));
        std::_Exit(0);
    };
    EXPECT_EXIT(end_device(true), ::testing::ExitedWithCode(1),
                "^Error: GPU device lost\n\nCaused by:\n    .*the driver reset");
    EXPECT_EXIT(end_device(false), ::testing::ExitedWithCode(0), "^$");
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
}  // namespace duskloom::gpu
