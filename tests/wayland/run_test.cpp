// The whole Wayland client, run against a compositor that does exactly what each test needs:
// configures late or never, holds buffers, closes surfaces, goes away.
#include "wayland/run.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/background.hpp"
#include "check/shader_check.hpp"
#include "compiler/shader_program.hpp"
#include "compiler/spirv_cache.hpp"
#include "fake_compositor.hpp"
#include "log/log.hpp"
#include "scene/source.hpp"
#include "shader/shader.hpp"

namespace duskloom::wayland {
namespace {

using namespace std::chrono_literals;
using testing::Commit;
using testing::FakeCompositor;
using testing::FakeOutput;
using testing::LayerSurfaceInfo;

shader::PreparedShader flat_shader() {
    return {shader::PreparedShader::Wgsl{R"(
@fragment
fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    return vec4<f32>(uv.x, 0.5, 0.25, 1.0);
}
)"}};
}

// Commits that attached a buffer, i.e. frames.
std::vector<Commit> frames(const FakeCompositor& compositor) {
    std::vector<Commit> list;
    for (Commit& commit : compositor.commits())
        if (commit.buffer != nullptr)
            list.push_back(std::move(commit));
    return list;
}

class RunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/duskloom-run-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        runtime_dir_ = pattern;
        setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
        unsetenv("WAYLAND_SOCKET");
        setenv("WAYLAND_DISPLAY", compositor_.listen().c_str(), 1);
        ASSERT_EQ(pipe2(stop_pipe_, O_CLOEXEC), 0);
    }

    void TearDown() override {
        if (result_.valid()) {
            // Whatever happened, end the program the way a stop signal does.
            if (result_.wait_for(0s) != std::future_status::ready)
                request_stop();
            result_.wait();
        }
        // What the start-up began on threads of its own (the GPU device) finishes before the
        // next test starts: it is not waited for when the program ends early.
        eventually([] { return running_background_tasks() == 0; });
        close(stop_pipe_[0]);
        close(stop_pipe_[1]);
        std::filesystem::remove_all(runtime_dir_);
    }

    void start(std::string output, std::uint32_t fps = 0, Layer layer = Layer::Background,
               shader::PreparedShader shader = flat_shader(), double render_scale = 1.0) {
        const int stop_fd = stop_pipe_[0];
        result_ = std::async(std::launch::async, [=, shader = std::move(shader)]() mutable {
            return run(output, scene::single_pass(std::move(shader)), fps, layer, stop_fd,
                       render_scale);
        });
    }

    void request_stop() {
        const char byte = 1;
        ASSERT_EQ(write(stop_pipe_[1], &byte, 1), 1);
    }

    // Polls until `done` holds; false after 60 s (a sanitized build on a software GPU is slow).
    bool eventually(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (done())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    bool surfaces_waiting(std::size_t count) {
        return eventually([&] {
            const auto surfaces = compositor_.layer_surfaces();
            std::size_t waiting = 0;
            for (const auto& surface : surfaces)
                waiting += surface.initial_commit ? 1 : 0;
            return waiting >= count;
        });
    }

    bool frames_reach(std::size_t count) {
        return eventually([&] { return frames(compositor_).size() >= count; });
    }

    Result<void> finish() {
        EXPECT_EQ(result_.wait_for(60s), std::future_status::ready);
        return result_.get();
    }

    FakeCompositor compositor_;
    std::filesystem::path runtime_dir_;
    int stop_pipe_[2] = {-1, -1};
    std::future<Result<void>> result_;
};

class RunWithLayerShell : public RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        compositor_.add_layer_shell();
    }
};

TEST_F(RunWithLayerShell, SetsUpTheLayerSurfaceAndDrawsOncePerFrameCallback) {
    compositor_.add_output({.name = "OUT-1"});
    compositor_.add_output({.name = "OUT-2"});
    start("OUT-2", 0, Layer::Top);
    ASSERT_TRUE(surfaces_waiting(1));
    compositor_.configure_layer_surfaces(64, 32);
    ASSERT_TRUE(frames_reach(1));

    const auto surfaces = compositor_.layer_surfaces();
    ASSERT_EQ(surfaces.size(), 1U);
    const LayerSurfaceInfo& surface = surfaces.front();
    EXPECT_EQ(surface.output, 1U);
    EXPECT_EQ(surface.layer, 2U);
    EXPECT_EQ(surface.name_space, "duskloom");
    EXPECT_EQ(surface.anchor, 15U);
    EXPECT_EQ(surface.exclusive_zone, -1);
    EXPECT_EQ(surface.width, 0U);
    EXPECT_EQ(surface.height, 0U);
    EXPECT_EQ(surface.keyboard_interactivity, 0U);
    EXPECT_EQ(surface.acked_serials, surface.sent_serials);

    // The first frame carries the callback that asks for the next one, and nothing more is
    // drawn until it fires.
    auto drawn = frames(compositor_);
    EXPECT_EQ(drawn.front().width, 64U);
    EXPECT_EQ(drawn.front().height, 32U);
    EXPECT_EQ(drawn.front().frame_callbacks, 1U);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(frames(compositor_).size(), 1U);

    compositor_.fire_frame_callbacks();
    ASSERT_TRUE(frames_reach(2));
    EXPECT_EQ(frames(compositor_).back().frame_callbacks, 1U);

    compositor_.close_layer_surfaces();
    EXPECT_TRUE(finish().has_value());
}

TEST_F(RunWithLayerShell, APictureThatDoesNotChangeIsDrawnOncePerSize) {
    compositor_.add_output({.name = "OUT-1"});
    // Reads the resolution but not the time.
    start("OUT-1", 0, Layer::Background,
          {shader::PreparedShader::Glsl{
              shader::adapt_glsl("void main() {\n    gl_FragColor = vec4(gl_FragCoord.xy / "
                                 "resolution, 0.5, 1.0);\n}\n")}});
    ASSERT_TRUE(surfaces_waiting(1));
    compositor_.configure_layer_surfaces(64, 32);
    ASSERT_TRUE(frames_reach(1));
    // The frame asks for no callback, and nothing more is drawn.
    EXPECT_EQ(frames(compositor_).front().frame_callbacks, 0U);
    compositor_.fire_frame_callbacks();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(frames(compositor_).size(), 1U);

    // A new size is drawn once.
    compositor_.configure_layer_surfaces(48, 24);
    ASSERT_TRUE(frames_reach(2));
    std::this_thread::sleep_for(300ms);
    const auto drawn = frames(compositor_);
    ASSERT_EQ(drawn.size(), 2U);
    EXPECT_EQ(drawn.back().width, 48U);
    EXPECT_EQ(drawn.back().height, 24U);
}

TEST_F(RunWithLayerShell, PacedModeDrawsAtMostOncePerFrameInterval) {
    compositor_.add_output({.name = "OUT-1"});
    start("OUT-1", 20);  // one frame per 50 ms
    ASSERT_TRUE(surfaces_waiting(1));
    compositor_.configure_layer_surfaces(16, 16);
    ASSERT_TRUE(frames_reach(1));
    // A compositor far faster than the rate: every callback is answered within 2 ms.
    const auto first = frames(compositor_).size();
    const auto begin = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - begin < 1s) {
        compositor_.release_buffers();
        if (compositor_.pending_frame_callbacks() > 0)
            compositor_.fire_frame_callbacks();
        std::this_thread::sleep_for(2ms);
    }
    const auto drawn = frames(compositor_).size() - first;
    EXPECT_GE(drawn, 2U);
    EXPECT_LE(drawn, 1000U / 50 + 2);
}

TEST_F(RunWithLayerShell, AZeroConfigureSizeDrawsAtTheDefaultSize) {
    compositor_.add_output({.name = "OUT-1"});
    start("OUT-1");
    ASSERT_TRUE(surfaces_waiting(1));
    compositor_.configure_layer_surfaces(0, 0);
    ASSERT_TRUE(frames_reach(1));
    EXPECT_EQ(frames(compositor_).front().width, 1920U);
    EXPECT_EQ(frames(compositor_).front().height, 1080U);
}

TEST_F(RunWithLayerShell, ARenderScaleWithoutAViewporterDrawsAtFullSize) {
    // This compositor offers no wp_viewporter: nothing could stretch a smaller frame.
    compositor_.add_output({.name = "OUT-1"});
    start("OUT-1", 0, Layer::Background, flat_shader(), 0.5);
    ASSERT_TRUE(surfaces_waiting(1));
    compositor_.configure_layer_surfaces(64, 32);
    ASSERT_TRUE(frames_reach(1));
    EXPECT_EQ(frames(compositor_).front().width, 64U);
    EXPECT_EQ(frames(compositor_).front().height, 32U);
}

TEST_F(RunWithLayerShell, ASkippedFrameIsDrawnAgainOnceABufferComesBack) {
    compositor_.add_output({.name = "OUT-1"});
    start("OUT-1");
    ASSERT_TRUE(surfaces_waiting(1));
    compositor_.configure_layer_surfaces(16, 16);
    ASSERT_TRUE(frames_reach(1));
    // This compositor keeps every buffer: after three frames the fourth finds none free.
    for (std::size_t n = 2; n <= 3; ++n) {
        compositor_.fire_frame_callbacks();
        ASSERT_TRUE(frames_reach(n));
    }
    compositor_.fire_frame_callbacks();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(frames(compositor_).size(), 3U);
    // The callback asked for with the skipped frame waits for a commit to carry it.
    EXPECT_EQ(compositor_.pending_frame_callbacks(), 0U);

    compositor_.release_buffers();
    ASSERT_TRUE(frames_reach(4));
    EXPECT_EQ(frames(compositor_).back().frame_callbacks, 1U);
}

TEST_F(RunWithLayerShell, AnOutputAddedLaterInAllModeIsDrawnWithoutACallback) {
    compositor_.add_output({.name = "OUT-1"});
    start("all");
    ASSERT_TRUE(surfaces_waiting(1));
    compositor_.configure_layer_surfaces(32, 32);
    ASSERT_TRUE(frames_reach(1));

    compositor_.add_output({.name = "OUT-2"});
    ASSERT_TRUE(surfaces_waiting(2));
    compositor_.configure_layer_surfaces(48, 24);
    const auto second = compositor_.layer_surfaces().at(1);
    EXPECT_EQ(second.output, 1U);
    EXPECT_TRUE(eventually([&] {
        for (const Commit& frame : frames(compositor_))
            if (frame.surface_id == second.surface_id && frame.width == 48U)
                return true;
        return false;
    }));
}

TEST_F(RunWithLayerShell, InAllModeAClosedSurfaceIsDroppedAndAStopEndsTheProgramCleanly) {
    compositor_.add_output({.name = "OUT-1"});
    start("all");
    ASSERT_TRUE(surfaces_waiting(1));
    compositor_.configure_layer_surfaces(32, 32);
    ASSERT_TRUE(frames_reach(1));
    compositor_.close_layer_surfaces();
    // The program goes on: a new output still gets a surface that is drawn.
    compositor_.add_output({.name = "OUT-2"});
    ASSERT_TRUE(surfaces_waiting(2));
    compositor_.configure_layer_surfaces(48, 24);
    EXPECT_TRUE(eventually(
        [&] { return !frames(compositor_).empty() && frames(compositor_).back().width == 48U; }));
    EXPECT_NE(result_.wait_for(0s), std::future_status::ready);
    request_stop();
    const auto result = finish();
    EXPECT_TRUE(result.has_value()) << format_report(result.error());
}

TEST_F(RunWithLayerShell, ChoosesOutputsByExactNameFirstMatchFirst) {
    struct Case {
        const char* name;
        std::optional<std::size_t> output;
        std::size_t surfaces;
    };
    const Case cases[] = {
        {"OUT-2", 1, 1},
        {"NOPE", std::nullopt, 1},
        {"ALL", std::nullopt, 1},
        {"out-1", std::nullopt, 1},
    };
    compositor_.add_output({.name = "OUT-1"});
    compositor_.add_output({.name = "OUT-2"});
    compositor_.add_output({.name = "OUT-2"});
    for (const Case& c : cases) {
        const auto before = compositor_.layer_surfaces().size();
        start(c.name);
        ASSERT_TRUE(surfaces_waiting(before + c.surfaces)) << c.name;
        const auto surfaces = compositor_.layer_surfaces();
        ASSERT_EQ(surfaces.size(), before + c.surfaces) << c.name;
        EXPECT_EQ(surfaces.back().output, c.output) << c.name;
        // Closed before any configure: the program ends well without ever drawing.
        compositor_.close_layer_surfaces();
        EXPECT_TRUE(finish().has_value()) << c.name;
    }
    EXPECT_TRUE(frames(compositor_).empty());
}

TEST_F(RunWithLayerShell, AllModeWithoutOutputsLetsTheCompositorChoose) {
    start("*");
    ASSERT_TRUE(surfaces_waiting(1));
    EXPECT_EQ(compositor_.layer_surfaces().front().output, std::nullopt);
}

TEST_F(RunWithLayerShell, ACompositorGoingAwayIsAnEventDispatchError) {
    compositor_.add_output({.name = "OUT-1"});
    start("OUT-1");
    ASSERT_TRUE(surfaces_waiting(1));
    compositor_.disconnect_clients();
    const auto result = finish();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "event dispatch failed");
    EXPECT_EQ(result.error().causes(),
              (std::vector<std::string>{"the compositor closed the connection", "Broken pipe"}));
}

// The compositor's protocol error names the interface, the object and the code, with what the
// code means.
TEST_F(RunWithLayerShell, AProtocolErrorIsReportedWithItsInterfaceAndMeaning) {
    compositor_.add_output({.name = "OUT-1"});
    start("OUT-1");
    ASSERT_TRUE(surfaces_waiting(1));
    compositor_.post_layer_surface_error(1, "the size is wrong");
    const auto result = finish();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "event dispatch failed");
    const auto& causes = result.error().causes();
    ASSERT_EQ(causes.size(), 3U) << format_report(result.error());
    EXPECT_EQ(causes[0], "the compositor ended the connection over a protocol error");
    EXPECT_TRUE(causes[1].starts_with("protocol error 1 on zwlr_layer_surface_v1@")) << causes[1];
    EXPECT_EQ(causes[2], "zwlr_layer_surface_v1 error 1: invalid_size: the size is invalid");
}

// The cache is a hint: words it holds that the GPU layer refuses (here a module without its
// last instruction, under a checksum that holds) are compiled again from the source, over the
// entry, and the program draws.
TEST_F(RunWithLayerShell, CachedWordsTheGpuRefusesAreCompiledAgain) {
    auto glsl = shader::prepare_glsl("void main() { gl_FragColor = vec4(0.25, 0.5, 0.75, 1.0); }\n",
                                     "refused.frag");
    ASSERT_TRUE(glsl.has_value()) << format_report(glsl.error());
    const shader::PreparedShader shader{*glsl};
    // The words as the compiler makes them, whatever an earlier run left in the cache.
    auto compiled =
        compiler::ShaderProgram::prepare(shader, compiler::ShaderProgram::CachedWords::Replace);
    ASSERT_TRUE(compiled.has_value()) << format_report(compiled.error());
    auto broken = std::get<compiler::ShaderProgram::Spirv>(compiled->code).fragment;
    broken.pop_back();
    const auto dir = compiler::spirv_cache::cache_dir();
    ASSERT_TRUE(dir.has_value());
    const auto key = compiler::spirv_cache::cache_key(glsl->text, compiler::Stage::Fragment,
                                                      compiler::spirv_cache::compiler_version());
    ASSERT_TRUE(compiler::spirv_cache::store(*dir, key, broken, *compiled));
    // As after an earlier start that went well: the program goes straight to the cache.
    check::mark_checked(shader);

    compositor_.add_output({.name = "OUT-1"});
    start("OUT-1", 0, Layer::Background, shader);
    ASSERT_TRUE(surfaces_waiting(1));
    compositor_.configure_layer_surfaces(32, 32);
    ASSERT_TRUE(frames_reach(1));
    const auto entry = compiler::spirv_cache::load(*dir, key);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->words, std::get<compiler::ShaderProgram::Spirv>(compiled->code).fragment);
}

using RunWithLayerShellDeathTest = RunWithLayerShell;

// In a child process, whose graphics drivers are all out of reach.
TEST_F(RunWithLayerShellDeathTest, AGpuThatCannotBeSetUpIsAnErrorAndNothingIsDrawn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    compositor_.add_output({.name = "OUT-1"});
    auto without_gpu = [this] {
        setenv("VK_DRIVER_FILES", "/nonexistent/icd.json", 1);
        setenv("VK_ICD_FILENAMES", "/nonexistent/icd.json", 1);
        setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl.json", 1);
        setenv("DUSKLOOM_LOG", "info", 1);
        log::init();
        start("OUT-1");
        if (!surfaces_waiting(1))
            std::_Exit(4);
        compositor_.configure_layer_surfaces(64, 64);
        const auto result = finish();
        // Not a success: the error comes back with its causes, and nothing was drawn.
        const bool reported = !result.has_value() &&
                              result.error().message() == "failed to create GPU context" &&
                              !result.error().causes().empty();
        std::_Exit(reported && frames(compositor_).empty() ? 0 : 5);
    };
    EXPECT_EXIT(without_gpu(), ::testing::ExitedWithCode(0), "failed to create GPU context: ");
}

TEST_F(RunTest, ACompositorWithoutLayerShellIsRefused) {
    start("all");
    const auto result = finish();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "zwlr_layer_shell_v1 not available");
    EXPECT_FALSE(result.error().causes().empty());
}

TEST_F(RunTest, NoCompositorIsAConnectionError) {
    unsetenv("WAYLAND_DISPLAY");
    start("all");
    const auto result = finish();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "failed to connect to Wayland display");
    EXPECT_FALSE(result.error().causes().empty());
}

}  // namespace
}  // namespace duskloom::wayland
