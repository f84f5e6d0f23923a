// Real GPU contexts on the software drivers: lavapipe (Vulkan) and llvmpipe (OpenGL ES).
#include "renderer/gpu_context.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <vector>

#include "renderer/webgpu/handles.hpp"

namespace duskloom::renderer {
namespace {

// The context never hands the display to Dawn, so any non-null pointer stands in for one.
void* const fake_display = reinterpret_cast<void*>(0x5eed);

TEST(GpuContext, NullDisplayIsAnErrorAndCreatesNothing) {
    auto context = GpuContext::create(nullptr);
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error().message(), "null display pointer");
    EXPECT_TRUE(context.error().causes().empty());
}

struct BackendCase {
    const char* name;
    Backends which;
    WGPUBackendType expected;
};

void PrintTo(const BackendCase& c, std::ostream* out) {
    *out << c.name;
}

class GpuContextOn : public ::testing::TestWithParam<BackendCase> {};

TEST_P(GpuContextOn, OpensAWorkingDevice) {
    auto before = std::chrono::steady_clock::now();
    auto created = GpuContext::create(fake_display, GetParam().which);
    auto after = std::chrono::steady_clock::now();
    ASSERT_TRUE(created) << format_report(created.error());
    const GpuContext& context = **created;

    ASSERT_TRUE(context.instance);
    ASSERT_TRUE(context.adapter);
    ASSERT_TRUE(context.device);
    ASSERT_TRUE(context.queue);
    EXPECT_EQ(context.instance.display().display_handle().display, fake_display);
    EXPECT_GE(context.start, before);
    EXPECT_LE(context.start, after);

    auto info = context.adapter.info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->raw().backendType, GetParam().expected);

    // The device was asked for the adapter's own limits, not the defaults.
    auto adapter_limits = context.adapter.limits();
    auto device_limits = context.device.limits();
    ASSERT_TRUE(adapter_limits);
    ASSERT_TRUE(device_limits);
    EXPECT_EQ(device_limits->maxTextureDimension2D, adapter_limits->maxTextureDimension2D);
    EXPECT_EQ(device_limits->maxBufferSize, adapter_limits->maxBufferSize);

    // A round trip through the queue and a mapped buffer.
    const std::vector<std::uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    WGPUBufferDescriptor descriptor{};
    descriptor.label = gpu::str("round trip");
    descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    descriptor.size = bytes.size();
    auto buffer = context.device.create_buffer(descriptor);
    ASSERT_TRUE(buffer);
    context.queue.write_buffer(buffer, 0, bytes.data(), bytes.size());
    ASSERT_TRUE(gpu::wait_submitted_work_done(context.instance, context.queue));
    auto mapped = gpu::map_read(context.instance, buffer, 0, bytes.size());
    ASSERT_TRUE(mapped) << format_report(mapped.error());
    const void* data = buffer.const_mapped_range(0, bytes.size());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data, bytes.data(), bytes.size()), 0);
    buffer.unmap();
}

INSTANTIATE_TEST_SUITE_P(
    SoftwareDrivers, GpuContextOn,
    ::testing::Values(BackendCase{"Vulkan", Backends::VulkanOnly, WGPUBackendType_Vulkan},
                      BackendCase{"OpenGLES", Backends::GlOnly, WGPUBackendType_OpenGLES},
                      BackendCase{"BothPreferVulkan", Backends::VulkanAndGl,
                                  WGPUBackendType_Vulkan}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GpuContext, ProgramDefaultPrefersVulkan) {
    auto created = GpuContext::create(fake_display);
    ASSERT_TRUE(created) << format_report(created.error());
    auto info = (*created)->adapter.info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->raw().backendType, WGPUBackendType_Vulkan);
}

TEST(GpuContext, ErrorScopeCatchesAValidationError) {
    auto created = GpuContext::create(fake_display, Backends::VulkanOnly);
    ASSERT_TRUE(created) << format_report(created.error());
    const GpuContext& context = **created;

    context.device.push_error_scope(WGPUErrorFilter_Validation);
    WGPUBufferDescriptor descriptor{};
    descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_Uniform;  // not allowed together
    descriptor.size = 16;
    auto buffer = context.device.create_buffer(descriptor);
    auto popped = gpu::pop_error_scope(context.instance, context.device);
    ASSERT_TRUE(popped);
    EXPECT_EQ(popped->type, WGPUErrorType_Validation);
    EXPECT_NE(popped->message.find("sage"), std::string::npos) << popped->message;
}

TEST(GpuContext, CompilationInfoGivesTheLineOfAWgslError) {
    auto created = GpuContext::create(fake_display, Backends::VulkanOnly);
    ASSERT_TRUE(created) << format_report(created.error());
    const GpuContext& context = **created;

    const char* code =
        "@fragment\nfn main() -> @location(0) vec4f {\n  return undefined_thing;\n}\n";
    WGPUShaderSourceWGSL wgsl{};
    wgsl.chain.sType = WGPUSType_ShaderSourceWGSL;
    wgsl.code = gpu::str(code);
    WGPUShaderModuleDescriptor descriptor{};
    descriptor.nextInChain = &wgsl.chain;
    context.device.push_error_scope(WGPUErrorFilter_Validation);
    auto module = context.device.create_shader_module(descriptor);
    auto popped = gpu::pop_error_scope(context.instance, context.device);
    ASSERT_TRUE(popped);
    EXPECT_EQ(popped->type, WGPUErrorType_Validation);

    auto messages = gpu::compilation_info(context.instance, module);
    ASSERT_TRUE(messages);
    ASSERT_FALSE(messages->empty());
    EXPECT_EQ(messages->front().type, WGPUCompilationMessageType_Error);
    EXPECT_EQ(messages->front().line, 3u);
    EXPECT_NE(messages->front().message.find("undefined_thing"), std::string::npos);
}

}  // namespace
}  // namespace duskloom::renderer
