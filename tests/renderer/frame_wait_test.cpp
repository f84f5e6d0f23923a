// Frames that never finish, on the real software back ends: the wait for them ends the process
// within its limit or when its check answers, although the GPU is still running the shader.
#include "gpu/frame_wait.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/shader_program.hpp"
#include "gpu/gpu_context.hpp"
#include "offscreen_sink.hpp"
#include "renderer/frame_sink.hpp"
#include "renderer/gpu_scene.hpp"
#include "renderer/surface_renderer.hpp"
#include "shader/shader.hpp"

namespace duskloom::renderer {
namespace {

using namespace std::chrono_literals;

TEST(FrameWait, TooSlowReportSaysTheShaderTookTooLongAndTheLimit) {
    struct Case {
        std::chrono::milliseconds limit;
        const char* cause;
    };
    const Case cases[] = {
        {gpu::FrameWait::default_limit, "a frame did not finish within 10 s"},
        {1s, "a frame did not finish within 1 s"},
        {1500ms, "a frame did not finish within 1.5 s"},
    };
    for (const Case& c : cases) {
        const Error error = gpu::frame_too_slow(c.limit);
        EXPECT_EQ(error.message(), "the shader took too long");
        EXPECT_EQ(error.causes(), std::vector<std::string>{c.cause});
    }
}

// A loop the compiler cannot remove: its condition depends on a uniform, which is never negative
// while drawing.
const char* const endless_glsl = R"(uniform float time;
void main() {
    float x = 0.0;
    while (time >= 0.0) {
        x += 1.0;
    }
    gl_FragColor = vec4(fract(x), 0.0, 0.0, 1.0);
}
)";

enum class Backend { Vulkan, Gl };

void PrintTo(Backend backend, std::ostream* out) {
    *out << (backend == Backend::Vulkan ? "Vulkan" : "OpenGLES");
}

// Draws one frame of the endless shader, waiting as `wait` says; returns only if the frame ends.
void draw_endless_frame(Backend backend, gpu::FrameWait wait) {
    auto gpu = gpu::GpuContext::create(backend == Backend::Vulkan ? gpu::Backends::VulkanOnly
                                                                  : gpu::Backends::GlOnly);
    if (!gpu) {
        ADD_FAILURE() << format_report(gpu.error());
        return;
    }
    auto program = compiler::ShaderProgram::prepare(
        {shader::PreparedShader::Glsl{shader::adapt_glsl(endless_glsl)}});
    if (!program) {
        ADD_FAILURE() << format_report(program.error());
        return;
    }
    auto renderer = SurfaceRenderer::create(**gpu, std::make_unique<OffscreenSink>(std::move(wait)),
                                            64, 64, GpuScene::single(std::move(*program)));
    if (!renderer) {
        ADD_FAILURE() << format_report(renderer.error());
        return;
    }
    renderer->render(**gpu, 1.0f);
}

class EndlessFrameDeathTest : public testing::TestWithParam<Backend> {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(EndlessFrameDeathTest, EndsTheProcessWithTheReportOnceTheLimitHasPassed) {
    EXPECT_EXIT(draw_endless_frame(GetParam(), gpu::FrameWait{.limit = 1s, .check = {}}),
                testing::ExitedWithCode(1),
                "Error: the shader took too long\n\nCaused by:\n    a frame did not finish within "
                "1 s\n$");
}

TEST_P(EndlessFrameDeathTest, CheckIsAskedBetweenSlicesAndItsAnswerEndsTheProcess) {
    struct Case {
        const char* name;
        gpu::ProcessEnd end;
        const char* stderr_text;
    };
    const Case cases[] = {
        {"quiet stop", {.status = 0, .report = std::nullopt}, "^$"},
        {"lost connection",
         {.status = 1, .report = Error("event dispatch", {"gone"})},
         "^Error: event dispatch\n\nCaused by:\n    gone\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Far above the slices the check answers after: only the check can end this wait.
        gpu::FrameWait wait{
            .limit = 60s,
            .check = [end = c.end, asked = 0]() mutable -> std::optional<gpu::ProcessEnd> {
                if (++asked < 3)
                    return std::nullopt;
                return end;
            },
        };
        EXPECT_EXIT(draw_endless_frame(GetParam(), std::move(wait)),
                    testing::ExitedWithCode(c.end.status), c.stderr_text);
    }
}

// Some thousand steps for every pixel: far longer than no wait at all.
const char* const slow_glsl = R"(uniform float time;
void main() {
    float x = 0.0;
    for (int i = 0; i < int(time); ++i) {
        x += sin(x + float(i));
    }
    gl_FragColor = vec4(fract(x), 0.0, 0.0, 1.0);
}
)";

class SlowFrame : public testing::TestWithParam<Backend> {};

// A wait that gives up returns its policy's error; the program may go on, wait again, and release
// everything while the library still holds the answer it was never asked for again.
TEST_P(SlowFrame, AWaitThatGivesUpEndsWithItsErrorAndTheProgramGoesOn) {
    auto gpu = gpu::GpuContext::create(GetParam() == Backend::Vulkan ? gpu::Backends::VulkanOnly
                                                                     : gpu::Backends::GlOnly);
    ASSERT_TRUE(gpu) << format_report(gpu.error());
    auto program = compiler::ShaderProgram::prepare(
        {shader::PreparedShader::Glsl{shader::adapt_glsl(slow_glsl)}});
    ASSERT_TRUE(program) << format_report(program.error());
    auto renderer = SurfaceRenderer::create(**gpu, std::make_unique<SubmittingSink>(), 64, 64,
                                            GpuScene::single(std::move(*program)));
    ASSERT_TRUE(renderer) << format_report(renderer.error());
    ASSERT_TRUE(renderer->render(**gpu, 2000.0f));

    int slices = 0;
    const gpu::WaitPolicy impatient{
        .slice = 0ns,
        .between_slices = [&](std::chrono::nanoseconds) -> Result<void> {
            ++slices;
            return fail("given up");
        },
    };
    auto given_up = gpu::wait_submitted_work_done((*gpu)->instance, (*gpu)->queue, impatient);
    ASSERT_FALSE(given_up);
    EXPECT_EQ(given_up.error().message(), "given up");
    EXPECT_EQ(slices, 1);

    auto done = gpu::wait_submitted_work_done((*gpu)->instance, (*gpu)->queue);
    EXPECT_TRUE(done) << format_report(done.error());
}

INSTANTIATE_TEST_SUITE_P(SoftwareDrivers, SlowFrame, testing::Values(Backend::Vulkan, Backend::Gl),
                         [](const auto& info) {
                             return info.param == Backend::Vulkan ? "Vulkan" : "OpenGLES";
                         });

INSTANTIATE_TEST_SUITE_P(SoftwareDrivers, EndlessFrameDeathTest,
                         testing::Values(Backend::Vulkan, Backend::Gl), [](const auto& info) {
                             return info.param == Backend::Vulkan ? "Vulkan" : "OpenGLES";
                         });

}  // namespace
}  // namespace duskloom::renderer
