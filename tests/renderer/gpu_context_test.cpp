// Real GPU contexts on the software drivers: lavapipe (Vulkan) and llvmpipe (OpenGL ES).
#include "gpu/gpu_context.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "gpu/host_memory.hpp"
#include "gpu/webgpu/handles.hpp"

namespace duskloom::gpu {
namespace {

// One parameter set for the backend tests. The requested set and the expected backend are separate
// fields because they need not match one to one: the last case allows both backends and still
// expects Vulkan.
struct BackendCase {
    const char* name;
    Backends which;
    WGPUBackendType expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BackendCase. Without it, a failing case would be printed as raw bytes instead of its name.
void PrintTo(const BackendCase& c, std::ostream* out) {
    *out << c.name;
}

// The fixture keeps no state. Each test body creates its own context, so a device left in a bad
// state by one case can't affect the next.
class GpuContextOn : public ::testing::TestWithParam<BackendCase> {};

TEST_P(GpuContextOn, OpensAWorkingDevice) {
    // The streamed format_report runs only when the assertion fails, which is the only time there
    // is an error to read.
    auto created = GpuContext::create(GetParam().which);
    ASSERT_TRUE(created) << format_report(created.error());
    // The first dereference opens the result, the second the pointer inside it. The reference is
    // valid as long as `created` lives, so `created` must stay in scope to the end of the test.
    const GpuContext& context = **created;

    ASSERT_TRUE(context.instance);
    ASSERT_TRUE(context.adapter);
    ASSERT_TRUE(context.device);
    ASSERT_TRUE(context.queue);

    auto info = context.adapter.info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->raw().backendType, GetParam().expected);

    // The device was asked for the adapter's own limits, not the defaults.
    auto adapter_limits = context.adapter.limits();
    auto device_limits = context.device.limits();
    ASSERT_TRUE(adapter_limits);
    ASSERT_TRUE(device_limits);
    // If the device had been requested without explicit limits, it would get the WebGPU defaults,
    // and these comparisons would fail on an adapter that offers more.
    EXPECT_EQ(device_limits->maxTextureDimension2D, adapter_limits->maxTextureDimension2D);
    EXPECT_EQ(device_limits->maxBufferSize, adapter_limits->maxBufferSize);

    // A round trip through the queue and a mapped buffer.
    const std::vector<std::uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    WGPUBufferDescriptor descriptor{};
    descriptor.label = gpu::str("round trip");
    // WebGPU lets MapRead be combined only with CopyDst, so the data has to arrive through the
    // queue.
    descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    // Eight bytes also satisfies the WebGPU rule that queue writes and mapped ranges have sizes
    // that are multiples of four.
    descriptor.size = bytes.size();
    auto buffer = context.device.create_buffer(descriptor);
    ASSERT_TRUE(buffer);
    context.queue.write_buffer(buffer, 0, bytes.data(), bytes.size());
    ASSERT_TRUE(gpu::wait_submitted_work_done(context.instance, context.queue));
    auto mapped = gpu::map_read(context.instance, buffer, 0, bytes.size());
    ASSERT_TRUE(mapped) << format_report(mapped.error());
    // The pointer is valid only until unmap(), so the comparison has to come first.
    const void* data = buffer.const_mapped_range(0, bytes.size());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data, bytes.data(), bytes.size()), 0);
    buffer.unmap();
}

// Clears a small texture in a render pass, copies it into a buffer and reads the pixels back: the
// descriptors of that path reach the library intact.
TEST_P(GpuContextOn, ClearsATextureAndReadsItBack) {
    auto created = GpuContext::create(GetParam().which);
    ASSERT_TRUE(created) << format_report(created.error());
    const GpuContext& context = **created;
    // A row holds 8 * 4 = 32 bytes of pixels, but WebGPU wants bytesPerRow in a texture-to-buffer
    // copy to be a multiple of 256. The rest of each row in the buffer is padding, and the buffer
    // takes 256 * 4 = 1024 bytes.
    constexpr std::uint32_t width = 8, height = 4, row_bytes = 256;

    WGPUTextureDescriptor texture_descriptor{};
    texture_descriptor.label = gpu::str("target");
    // RenderAttachment is needed for the clear and CopySrc for the copy; leaving out either one
    // makes that step a validation error.
    texture_descriptor.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    texture_descriptor.dimension = WGPUTextureDimension_2D;
    texture_descriptor.size = {width, height, 1};
    texture_descriptor.format = WGPUTextureFormat_RGBA8Unorm;
    texture_descriptor.mipLevelCount = 1;
    texture_descriptor.sampleCount = 1;
    auto texture = context.device.create_texture(texture_descriptor);
    auto view = texture.create_view();

    WGPUBufferDescriptor buffer_descriptor{};
    buffer_descriptor.label = gpu::str("readback");
    buffer_descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    buffer_descriptor.size = row_bytes * height;
    auto buffer = context.device.create_buffer(buffer_descriptor);

    WGPUCommandEncoderDescriptor encoder_descriptor{};
    encoder_descriptor.label = gpu::str("encoder");
    auto encoder = context.device.create_command_encoder(&encoder_descriptor);
    WGPURenderPassColorAttachment attachment{};
    attachment.view = view.get();
    // The zeroed struct would mean slice 0, which is valid only for 3D views. A 2D view needs the
    // explicit undefined value.
    attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    // Nothing is drawn in this pass. The clear on load writes the pixels, and the store operation
    // keeps them for the copy.
    attachment.loadOp = WGPULoadOp_Clear;
    attachment.storeOp = WGPUStoreOp_Store;
    attachment.clearValue = {1.0, 0.0, 1.0, 1.0};
    WGPURenderPassDescriptor pass_descriptor{};
    pass_descriptor.label = gpu::str("clear");
    pass_descriptor.colorAttachmentCount = 1;
    pass_descriptor.colorAttachments = &attachment;
    auto pass = encoder.begin_render_pass(pass_descriptor);
    // The encoder is locked while a pass is open, so the pass must end before the copy can be
    // recorded.
    pass.end();

    WGPUTexelCopyTextureInfo source{};
    source.texture = texture.get();
    source.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferInfo destination{};
    destination.layout.bytesPerRow = row_bytes;
    destination.layout.rowsPerImage = height;
    destination.buffer = buffer.get();
    encoder.copy_texture_to_buffer(source, destination, {width, height, 1});
    context.queue.submit(encoder.finish());

    // No separate wait for the queue is needed: a WebGPU mapping completes only after the
    // submitted work that uses the buffer is done.
    ASSERT_TRUE(gpu::map_read(context.instance, buffer, 0, row_bytes * height));
    auto* pixels =
        static_cast<const std::uint8_t*>(buffer.const_mapped_range(0, row_bytes * height));
    ASSERT_NE(pixels, nullptr);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Steps by the padded row, not by the width: pixel x = 3, y = 2 starts at byte 2 * 256
            // + 3 * 4 = 524.
            const std::uint8_t* p = pixels + y * row_bytes + x * 4;
            // The bytes are widened to int so that a failure prints numbers, not characters. In
            // the normalized format 1.0 is stored as 255 and 0.0 as 0. The assertion stops at the
            // first wrong pixel instead of reporting up to 32 of them.
            ASSERT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}),
                      (std::vector<int>{255, 0, 255, 255}))
                << "pixel " << x << "," << y;
        }
    }
    buffer.unmap();
}

// Runs both parameterized tests for each of the three cases. The lambda makes the case name the
// suffix of the test name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    SoftwareDrivers, GpuContextOn,
    ::testing::Values(BackendCase{"Vulkan", Backends::VulkanOnly, WGPUBackendType_Vulkan},
                      BackendCase{"OpenGLES", Backends::GlOnly, WGPUBackendType_OpenGLES},
                      BackendCase{"BothPreferVulkan", Backends::VulkanAndGl,
                                  WGPUBackendType_Vulkan}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GpuContext, ProgramDefaultPrefersVulkan) {
    // Called without an argument on purpose, so that the default argument is what gets tested.
    auto created = GpuContext::create();
    ASSERT_TRUE(created) << format_report(created.error());
    auto info = (*created)->adapter.info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->raw().backendType, WGPUBackendType_Vulkan);
}

TEST(GpuContext, ErrorScopeCatchesAValidationError) {
    auto created = GpuContext::create(Backends::VulkanOnly);
    ASSERT_TRUE(created) << format_report(created.error());
    const GpuContext& context = **created;

    // The scope must be open before the faulty call, since it collects only errors raised while it
    // is on the stack.
    context.device.push_error_scope(WGPUErrorFilter_Validation);
    WGPUBufferDescriptor descriptor{};
    descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_Uniform;  // not allowed together
    descriptor.size = 16;
    // A bad descriptor doesn't make this call fail visibly: WebGPU returns an invalid buffer and
    // reports the error through the scope.
    auto buffer = context.device.create_buffer(descriptor);
    auto popped = gpu::pop_error_scope(context.instance, context.device);
    ASSERT_TRUE(popped);
    EXPECT_EQ(popped->type, WGPUErrorType_Validation);
    // Leaves out the first letter so that both "Usage" and "usage" match.
    EXPECT_NE(popped->message.find("sage"), std::string::npos) << popped->message;
}

TEST(GpuContext, CompilationInfoGivesTheLineOfAWgslError) {
    auto created = GpuContext::create(Backends::VulkanOnly);
    ASSERT_TRUE(created) << format_report(created.error());
    const GpuContext& context = **created;

    const char* code =
        "@fragment\nfn main() -> @location(0) vec4f {\n  return undefined_thing;\n}\n";
    WGPUShaderSourceWGSL wgsl{};
    // The library identifies a chained struct by its sType, so this must match the struct it sits
    // in.
    wgsl.chain.sType = WGPUSType_ShaderSourceWGSL;
    wgsl.code = gpu::str(code);
    WGPUShaderModuleDescriptor descriptor{};
    descriptor.nextInChain = &wgsl.chain;
    context.device.push_error_scope(WGPUErrorFilter_Validation);
    auto module = context.device.create_shader_module(descriptor);
    auto popped = gpu::pop_error_scope(context.instance, context.device);
    ASSERT_TRUE(popped);
    EXPECT_EQ(popped->type, WGPUErrorType_Validation);

    // The module handle can still be asked for its messages although compilation failed. The scope
    // gives the validation error; this gives the position in the source.
    auto messages = gpu::compilation_info(context.instance, module);
    ASSERT_TRUE(messages);
    ASSERT_FALSE(messages->empty());
    EXPECT_EQ(messages->front().type, WGPUCompilationMessageType_Error);
    EXPECT_EQ(messages->front().line, 3u);
    EXPECT_NE(messages->front().message.find("undefined_thing"), std::string::npos);
}

// Runs in a child process: the Vulkan loader is pointed at no driver at all.
TEST(GpuContextDeathTest, NoAdapterAtAllIsAnError) {
    // In this style the child starts the test binary afresh and runs only this test up to the
    // death statement, so it doesn't inherit threads or loaded drivers from the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto without_vulkan_drivers = [] {
        // Must be set before the context is created, because the Vulkan loader reads the variables
        // when it looks for drivers. Two names are set because loaders differ in which one they
        // know. The changes stay in the child process.
        setenv("VK_DRIVER_FILES", "/nonexistent/icd.json", 1);
        setenv("VK_ICD_FILENAMES", "/nonexistent/icd.json", 1);
        auto context = GpuContext::create(Backends::VulkanOnly);
        if (context)
            std::_Exit(0);
        // stderr is unbuffered, so the text gets out even though _Exit doesn't flush streams.
        // _Exit also skips static destructors and exit handlers.
        std::fputs(context.error().message().c_str(), stderr);
        std::_Exit(3);
    };
    // Both must hold: exit code 3, which is reached only on the error path, and the message on
    // stderr. An unexpected success exits with 0 and fails the test.
    EXPECT_EXIT(without_vulkan_drivers(), ::testing::ExitedWithCode(3),
                "no GPU adapters were found");
}

// Runs in a child process too: without a Vulkan driver the OpenGL ES adapter is the one used.
TEST(GpuContextDeathTest, FallsBackToOpenGlEsWithoutVulkan) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto without_vulkan_drivers = [] {
        setenv("VK_DRIVER_FILES", "/nonexistent/icd.json", 1);
        setenv("VK_ICD_FILENAMES", "/nonexistent/icd.json", 1);
        auto context = GpuContext::create();
        // Exit code 2 keeps a failed creation apart from a context on the wrong backend, which
        // exits with 0 but prints another number.
        if (!context)
            std::_Exit(2);
        auto info = (*context)->adapter.info();
        std::fprintf(stderr, "backend %u\n", info ? unsigned(info->raw().backendType) : 0u);
        std::_Exit(0);
    };
    // 8 is the value of WGPUBackendType_OpenGLES. If the adapter info were missing, the child
    // would print 0 and the match would fail.
    EXPECT_EXIT(without_vulkan_drivers(), ::testing::ExitedWithCode(0), "backend 8\n");
}

// Looks for the library in the list of this process's memory mappings, where Linux names the file
// behind each mapped library. If the list can't be opened, the loop doesn't run and the result is
// false.
bool egl_is_loaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libEGL") != std::string::npos)
            return true;
    return false;
}

// In a child process of its own, which has not loaded any GL driver before.
TEST(GpuContextDeathTest, SetsUpOpenGlEsOnlyWhenNoVulkanAdapterGivesADevice) {
    // A fresh process matters here: tests run earlier in the parent may already have loaded EGL,
    // and a plain fork would inherit those mappings.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto with_vulkan = [] {
        auto context = GpuContext::create();
        if (!context)
            std::_Exit(2);
        auto info = (*context)->adapter.info();
        // The mappings are read after create() has returned and while the context is alive, so
        // anything it loaded along the way would show up.
        std::fprintf(stderr, "backend %u, EGL %s\n", info ? unsigned(info->raw().backendType) : 0u,
                     egl_is_loaded() ? "loaded" : "not loaded");
        std::_Exit(0);
    };
    // 6 is the value of WGPUBackendType_Vulkan. Matching the backend and the EGL state in one line
    // ties the two together.
    EXPECT_EXIT(with_vulkan(), ::testing::ExitedWithCode(0), "backend 6, EGL not loaded\n");
}

TEST(GpuContext, DeviceRequestBeyondTheAdapterLimitsIsAnErrorWithTheLibrarysText) {
    auto created = GpuContext::create(Backends::VulkanOnly);
    ASSERT_TRUE(created) << format_report(created.error());
    const GpuContext& context = **created;

    auto limits = context.adapter.limits();
    ASSERT_TRUE(limits);
    // One above what the adapter offers is the smallest request that must be refused; the other
    // limits stay at values the adapter supports.
    limits->maxTextureDimension2D += 1;
    WGPUDeviceDescriptor descriptor{};
    descriptor.label = gpu::str("too much");
    // Points into `limits`, which therefore has to outlive the request.
    descriptor.requiredLimits = &*limits;
    auto device = gpu::request_device(context.instance, context.adapter, descriptor);
    ASSERT_FALSE(device);
    EXPECT_NE(device.error().message().find("maxTextureDimension2D"), std::string::npos)
        << device.error().message();
}

// Clears a one-pixel texture to magenta and has the GPU copy it to the start of `buffer`.
void copy_magenta_pixel(const GpuContext& context, const gpu::Buffer& buffer) {
    // The buffer needs CopyDst usage and room for at least the four bytes of one pixel. The caller
    // reads the result straight from host memory, so no mapping happens here.
    WGPUTextureDescriptor texture_descriptor{};
    texture_descriptor.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    texture_descriptor.dimension = WGPUTextureDimension_2D;
    texture_descriptor.size = {1, 1, 1};
    texture_descriptor.format = WGPUTextureFormat_RGBA8Unorm;
    texture_descriptor.mipLevelCount = 1;
    texture_descriptor.sampleCount = 1;
    const auto texture = context.device.create_texture(texture_descriptor);
    const auto view = texture.create_view();
    const auto attachment = gpu::clearing_attachment(view, {1.0, 0.0, 1.0, 1.0});
    WGPURenderPassDescriptor pass{};
    pass.colorAttachmentCount = 1;
    pass.colorAttachments = &attachment;
    const auto encoder = context.device.create_command_encoder();
    encoder.begin_render_pass(pass).end();
    WGPUTexelCopyTextureInfo source{};
    source.texture = texture.get();
    source.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferInfo destination{};
    destination.layout.bytesPerRow = 256;
    destination.layout.rowsPerImage = 1;
    destination.buffer = buffer.get();
    encoder.copy_texture_to_buffer(source, destination, {1, 1, 1});
    context.queue.submit(encoder.finish());
    // Without this wait the function could return before the GPU has written the pixel, and the
    // caller would compare old memory.
    ASSERT_TRUE(gpu::wait_submitted_work_done(context.instance, context.queue));
}

// The library holds the memory under a host-mapped buffer until the buffer has gone and the GPU is
// done with it, and lets go only from a device tick. The program's owner sees to that as it goes,
// so the memory is the program's alone again (and can be unmapped) at once: whether the GPU wrote
// into it or not, and whether the owner is reset, replaced or leaves its scope.
TEST(HostMappedBuffer, GivesTheMemoryBackAsSoonAsItGoes) {
    auto created = GpuContext::create(Backends::VulkanOnly);
    ASSERT_TRUE(created) << format_report(created.error());
    const GpuContext& context = **created;
    // The cases below can only run on a device that supports host-mapped buffers.
    ASSERT_TRUE(context.host_mapped_buffers);

    enum class Going { Reset, Replaced, LeavesItsScope };
    struct Case {
        const char* name;
        bool written;
        Going going;
    };
    const Case cases[] = {
        {"unused, reset", false, Going::Reset},
        {"written, reset", true, Going::Reset},
        {"written, replaced", true, Going::Replaced},
        {"written, out of scope", true, Going::LeavesItsScope},
    };
    const auto wrap = [&](std::shared_ptr<HostMemory> memory) {
        // Taken before the call, because the order in which arguments are evaluated is
        // unspecified: `memory` might already be moved from when bytes() is called on it.
        const auto bytes = memory->bytes();
        return gpu::create_host_mapped_buffer(context.instance, context.device, bytes,
                                              WGPUBufferUsage_CopyDst, std::move(memory),
                                              "watched");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto memory = HostMemory::map(4096);
        ASSERT_TRUE(memory) << format_report(memory.error());
        // Once handed over, the library holds the only reference.
        const std::weak_ptr<HostMemory> watched = *memory;
        {
            auto buffer = wrap(std::move(*memory));
            ASSERT_TRUE(buffer) << format_report(buffer.error());
            if (c.written) {
                copy_magenta_pixel(context, buffer->buffer());
                // Locking adds a temporary second owner. It lives only inside this block; if it
                // lasted longer, the memory couldn't expire in the checks below.
                const auto held = watched.lock();
                ASSERT_NE(held, nullptr);
                const auto bytes = held->bytes();
                EXPECT_EQ((std::vector<int>{bytes[0], bytes[1], bytes[2], bytes[3]}),
                          (std::vector<int>{255, 0, 255, 255}));
            }
            // Shows that the memory is still held while the buffer exists, so the later expiry is
            // really caused by the buffer going.
            EXPECT_FALSE(watched.expired());
            if (c.going == Going::Reset) {
                buffer->reset();
                EXPECT_TRUE(watched.expired());
            } else if (c.going == Going::Replaced) {
                // The replacement gets its own memory, so `watched` still follows only the first
                // block.
                auto other = HostMemory::map(4096);
                ASSERT_TRUE(other) << format_report(other.error());
                auto replacement = wrap(std::move(*other));
                ASSERT_TRUE(replacement) << format_report(replacement.error());
                *buffer = std::move(*replacement);
                // Checked while the replacement is still alive: the move assignment itself must
                // have released the old memory.
                EXPECT_TRUE(watched.expired());
            }
        }
        // For the out-of-scope case this is the one check of the release, since the buffer is
        // destroyed at the brace above. For the other cases it confirms that the memory is still
        // gone.
        EXPECT_TRUE(watched.expired());
    }
}

}  // namespace
}  // namespace duskloom::gpu
