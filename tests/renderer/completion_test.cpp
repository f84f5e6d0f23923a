// Frames that finish later, on the real Vulkan software back end: the GPU's completion arrives on
// a descriptor the program polls, the frame is then collected with its exact pixels, and a frame
// that never finishes still ends the process within its limit without holding the thread that
// watches it.
#include "gpu/completion.hpp"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/shader_program.hpp"
#include "gpu/gpu_context.hpp"
#include "gpu/gpu_error.hpp"
#include "offscreen_sink.hpp"
#include "renderer/frame_sink.hpp"
#include "renderer/gpu_scene.hpp"
#include "renderer/surface_renderer.hpp"
#include "shader/shader.hpp"

namespace duskloom::renderer {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<gpu::GpuContext> vulkan() {
    static std::shared_ptr<gpu::GpuContext> gpu = [] {
        auto created = gpu::GpuContext::create(gpu::Backends::VulkanOnly);
        if (!created) {
            ADD_FAILURE() << format_report(created.error());
            return std::shared_ptr<gpu::GpuContext>();
        }
        return std::move(*created);
    }();
    return gpu;
}

shader::PreparedShader wgsl(std::string text) {
    return {shader::PreparedShader::Wgsl{std::move(text)}};
}

shader::PreparedShader uv_gradient() {
    std::ifstream file(DUSKLOOM_TEST_SHADERS "/uv_gradient.wgsl");
    std::stringstream text;
    text << file.rdbuf();
    return wgsl(text.str());
}

// Counts up to `time` in every pixel, a loop no compiler can remove, and then shows the uv
// gradient: with a large time a frame takes a long while, and with a negative one for ever.
const char* const counting_gradient = R"(
struct Uniforms {
    time: f32,
    _pad: f32,
    resolution: vec2<f32>,
    mouse: vec2<f32>,
};
@group(0) @binding(0) var<uniform> u: Uniforms;

@fragment
fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    var x = 0.0;
    loop {
        if (u.time >= 0.0 && x >= u.time) {
            break;
        }
        x += 1.0;
    }
    return vec4<f32>(uv.x, uv.y, select(0.0, 1.0, x < 0.0), 1.0);
}
)";

SurfaceRenderer make_renderer(const gpu::GpuContext& gpu, std::unique_ptr<FrameSink> sink,
                              std::uint32_t width, std::uint32_t height,
                              const shader::PreparedShader& shader) {
    auto program = compiler::ShaderProgram::prepare(shader);
    if (!program) {
        ADD_FAILURE() << format_report(program.error());
        std::abort();
    }
    auto made = SurfaceRenderer::create(gpu, std::move(sink), width, height,
                                        GpuScene::single(std::move(*program)));
    if (!made) {
        ADD_FAILURE() << format_report(made.error());
        std::abort();
    }
    return std::move(*made);
}

// Whether `fd` becomes readable within `timeout`.
bool readable_within(int fd, std::chrono::milliseconds timeout) {
    pollfd polled{.fd = fd, .events = POLLIN, .revents = 0};
    return poll(&polled, 1, static_cast<int>(timeout.count())) == 1 &&
           (polled.revents & POLLIN) != 0;
}

// Every pixel of the last frame is the uv gradient (red across, green up, blue zero).
void expect_uv_gradient(const OffscreenSink& sink) {
    const auto w = sink.frame_width();
    const auto h = sink.frame_height();
    ASSERT_EQ(sink.last_frame().size(), std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto* p = sink.last_frame().data() + (std::size_t{y} * w + x) * 4;
            ASSERT_NEAR(p[0], (x + 0.5) / w * 255.0, 1.0) << "red at " << x << "," << y;
            ASSERT_NEAR(p[1], (h - y - 0.5) / h * 255.0, 1.0) << "green at " << x << "," << y;
            ASSERT_EQ(p[2], 0) << "blue at " << x << "," << y;
            ASSERT_EQ(p[3], 255) << "alpha at " << x << "," << y;
        }
    }
}

TEST(GpuCompletion, AFrameIsAnnouncedOnTheDescriptorAndCollectedWithItsPixels) {
    const auto gpu = vulkan();
    ASSERT_NE(gpu, nullptr);
    auto completion = gpu::GpuCompletion::create(gpu->instance);
    ASSERT_TRUE(completion.has_value()) << format_report(completion.error());
    std::shared_ptr<gpu::GpuCompletion> watcher = std::move(*completion);
    struct Case {
        const char* name;
        std::uint32_t width, height;
        shader::PreparedShader shader;
        float time;
    };
    const Case cases[] = {
        {"plain frame", 70, 30, uv_gradient(), 0.0f},
        // Long enough that the frame is still drawing when render() returns.
        {"slow frame", 48, 24, wgsl(counting_gradient), 3.0e5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sink = std::make_unique<OffscreenSink>(watcher);
        OffscreenSink& frames = *sink;
        SurfaceRenderer renderer =
            make_renderer(*gpu, std::move(sink), c.width, c.height, c.shader);
        ASSERT_TRUE(renderer.render(*gpu, c.time));
        EXPECT_TRUE(renderer.in_flight());
        if (c.time > 0.0f) {
            // Nothing is shown before the GPU has finished, and no frame starts meanwhile.
            EXPECT_FALSE(renderer.collect(*gpu));
            EXPECT_FALSE(renderer.render(*gpu, c.time));
            EXPECT_EQ(frames.frame_count(), 0);
        }
        ASSERT_TRUE(readable_within(watcher->fd(), 10s));
        watcher->drain();
        EXPECT_FALSE(readable_within(watcher->fd(), 0ms));
        ASSERT_TRUE(renderer.collect(*gpu));
        EXPECT_FALSE(renderer.in_flight());
        EXPECT_FALSE(renderer.collect(*gpu));
        EXPECT_EQ(frames.frame_count(), 1);
        EXPECT_EQ(frames.frame_width(), c.width);
        EXPECT_EQ(frames.frame_height(), c.height);
        expect_uv_gradient(frames);
    }
}

TEST(GpuCompletion, FramesOfSeveralRenderersFinishInTheOrderSubmitted) {
    const auto gpu = vulkan();
    ASSERT_NE(gpu, nullptr);
    auto completion = gpu::GpuCompletion::create(gpu->instance);
    ASSERT_TRUE(completion.has_value());
    std::shared_ptr<gpu::GpuCompletion> watcher = std::move(*completion);
    auto first_sink = std::make_unique<OffscreenSink>(watcher);
    auto second_sink = std::make_unique<OffscreenSink>(watcher);
    OffscreenSink& first_frames = *first_sink;
    OffscreenSink& second_frames = *second_sink;
    SurfaceRenderer first = make_renderer(*gpu, std::move(first_sink), 40, 20, uv_gradient());
    SurfaceRenderer second = make_renderer(*gpu, std::move(second_sink), 24, 36, uv_gradient());
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(first.render(*gpu, 0.0f));
        ASSERT_TRUE(second.render(*gpu, 0.0f));
        bool first_shown = false;
        bool second_shown = false;
        while (!first_shown || !second_shown) {
            ASSERT_TRUE(readable_within(watcher->fd(), 10s));
            watcher->drain();
            if (!second_shown && second.collect(*gpu)) {
                second_shown = true;
                // The queue runs its work in order: the first frame is done too.
                if (!first_shown) {
                    EXPECT_TRUE(first.collect(*gpu));
                }
                first_shown = true;
            }
            if (!first_shown && first.collect(*gpu))
                first_shown = true;
        }
        EXPECT_FALSE(first.in_flight());
        EXPECT_FALSE(second.in_flight());
    }
    EXPECT_EQ(first_frames.frame_count(), 5);
    EXPECT_EQ(second_frames.frame_count(), 5);
    expect_uv_gradient(first_frames);
    expect_uv_gradient(second_frames);
}

class GpuCompletionDeathTest : public testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A frame that never finishes, watched with `limit` by the only owner of the watcher.
struct EndlessFrame {
    std::shared_ptr<gpu::GpuContext> gpu;
    std::unique_ptr<gpu::GpuCompletion> watcher;
    std::optional<SurfaceRenderer> renderer;
    std::shared_ptr<const gpu::GpuWork> work;

    explicit EndlessFrame(std::chrono::milliseconds limit) {
        auto created = gpu::GpuContext::create(gpu::Backends::VulkanOnly);
        if (!created) {
            ADD_FAILURE() << format_report(created.error());
            std::abort();
        }
        gpu = std::move(*created);
        auto completion = gpu::GpuCompletion::create(gpu->instance, limit);
        if (!completion)
            std::abort();
        watcher = std::move(*completion);
        renderer.emplace(make_renderer(*gpu, std::make_unique<SubmittingSink>(), 64, 64,
                                       wgsl(counting_gradient)));
        if (!renderer->render(*gpu, -1.0f))
            std::abort();
        work = watcher->watch(gpu->queue);
    }
};

TEST_F(GpuCompletionDeathTest, AFrameThatNeverFinishesEndsTheProcessWithTheReportAtTheLimit) {
    EXPECT_EXIT(
        {
            EndlessFrame frame(1s);
            // The program's thread goes on meanwhile; the limit ends the process.
            for (;;) {
                EXPECT_FALSE(readable_within(frame.watcher->fd(), 100ms));
                EXPECT_FALSE(frame.work->done());
            }
        },
        testing::ExitedWithCode(1),
        "^Error: the shader took too long\n\nCaused by:\n    a frame did not finish within 1 "
        "s\n$");
}

TEST_F(GpuCompletionDeathTest, TheWatchingThreadStopsWhileAFrameNeverFinishes) {
    EXPECT_EXIT(
        {
            EndlessFrame frame(60s);
            const auto start = std::chrono::steady_clock::now();
            frame.watcher.reset();
            const auto took = std::chrono::steady_clock::now() - start;
            // The device cannot be released while the frame runs: the program ends at once.
            std::fprintf(stderr, "stopped%s\n", took < 2s ? " promptly" : "");
            gpu::end_process_now(0, nullptr);
        },
        testing::ExitedWithCode(0), "^stopped promptly\n$");
}

}  // namespace
}  // namespace duskloom::renderer
