// Frames on a Wayland surface through shared memory: real GPU frames, read back into wl_shm
// buffers and committed to a compositor that checks every byte it is given.
#include "wayland/shm_frame_sink.hpp"

#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "compiler/shader_program.hpp"
#include "fake_compositor.hpp"
#include "gpu/gpu_context.hpp"
#include "renderer/gpu_scene.hpp"
#include "renderer/surface_renderer.hpp"
#include "shader/shader.hpp"
#include "wayland/connection.hpp"
#include "wayland/proxy.hpp"
#include "wayland/registry.hpp"

namespace duskloom::wayland {
namespace {

using gpu::GpuContext;
using renderer::SurfaceRenderer;
using testing::Commit;
using testing::FakeCompositor;

// Red follows uv.x, green uv.y, blue is zero.
shader::PreparedShader gradient_shader() {
    std::ifstream file(DUSKLOOM_TEST_SHADERS "/uv_gradient.wgsl");
    std::stringstream text;
    text << file.rdbuf();
    return {shader::PreparedShader::Wgsl{text.str()}};
}

// One context for the whole test program, as the program has one for all its surfaces.
std::shared_ptr<GpuContext> shared_gpu() {
    static std::shared_ptr<GpuContext> gpu = [] {
        auto created = GpuContext::create(gpu::Backends::VulkanOnly);
        if (!created) {
            ADD_FAILURE() << format_report(created.error());
            return std::shared_ptr<GpuContext>();
        }
        return std::move(*created);
    }();
    return gpu;
}

struct Rgb {
    int r, g, b;
};

// Pixel (x, y) of a committed buffer, counted from the top row, whatever its byte order.
Rgb pixel(const Commit& commit, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = commit.pixels.data() + std::size_t{y} * commit.stride + x * 4;
    if (commit.format == WL_SHM_FORMAT_XRGB8888 || commit.format == WL_SHM_FORMAT_ARGB8888)
        return {p[2], p[1], p[0]};
    return {p[0], p[1], p[2]};
}

// What the gradient shader gives at the centre of pixel (x, y) of a width x height frame.
void expect_gradient(const Commit& commit, std::uint32_t x, std::uint32_t y) {
    const double u = (x + 0.5) / commit.width;
    const double v = 1.0 - (y + 0.5) / commit.height;
    const Rgb got = pixel(commit, x, y);
    EXPECT_NEAR(got.r, u * 255, 1.0) << "red at " << x << "," << y;
    EXPECT_NEAR(got.g, v * 255, 1.0) << "green at " << x << "," << y;
    EXPECT_NEAR(got.b, 0, 1.0) << "blue at " << x << "," << y;
}

void expect_whole_gradient(const Commit& commit) {
    for (std::uint32_t y : {0U, commit.height / 2, commit.height - 1})
        for (std::uint32_t x : {0U, commit.width / 3, commit.width - 1})
            expect_gradient(commit, x, y);
}

// The frames' shared memory in this process: descriptors and mappings of the sink's pools, and
// the compositor's mappings of them (it runs in the same process).
struct FrameMemory {
    int descriptors = 0;
    int mappings = 0;
};

FrameMemory frame_memory_in_use() {
    constexpr std::string_view name = "/memfd:duskloom-frames";
    FrameMemory use;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(fds)) {
            const std::string path = std::string("/proc/self/fd/") + entry->d_name;
            std::array<char, 256> target{};
            const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
            if (length > 0 && std::string_view(target.data(), length).starts_with(name))
                ++use.descriptors;
        }
        closedir(fds);
    }
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos)
            ++use.mappings;
    return use;
}

class ShmPresentation : public ::testing::Test {
  protected:
    explicit ShmPresentation(std::vector<std::uint32_t> formats = {})
        : compositor_(3, std::move(formats)) {}

    void SetUp() override {
        gpu_ = shared_gpu();
        ASSERT_NE(gpu_, nullptr);
        display_.reset(compositor_.connect());
        ASSERT_TRUE(display_);
        auto queue = create_event_queue(display_.get());
        ASSERT_TRUE(queue.has_value());
        queue_ = std::move(*queue);
        auto registry = Registry::create(display_.get(), *queue_);
        ASSERT_TRUE(registry.has_value());
        registry_ = std::move(*registry);
        const auto global = registry_->find("wl_compositor");
        ASSERT_TRUE(global.has_value());
        wl_compositor_ = registry_->bind<wl_compositor>(*global, &wl_compositor_interface, 4);
        surface_.reset(wl_compositor_create_surface(wl_compositor_.get()));
        ASSERT_TRUE(surface_);
        auto shm = Shm::bind(*registry_);
        ASSERT_TRUE(shm.has_value()) << format_report(shm.error());
        shm_ = std::move(*shm);
        // The pixel formats the compositor takes.
        sync();
    }

    void sync() { ASSERT_TRUE(roundtrip(display_.get(), queue_->queue.get()).has_value()); }

    SurfaceRenderer make_renderer(std::uint32_t width, std::uint32_t height,
                                  const shader::PreparedShader& shader = gradient_shader(),
                                  std::unique_ptr<ShmFrameSink> sink = nullptr) {
        auto program = compiler::ShaderProgram::prepare(shader);
        EXPECT_TRUE(program.has_value()) << format_report(program.error());
        auto made =
            SurfaceRenderer::create(*gpu_, sink ? std::move(sink) : make_sink(), width, height,
                                    renderer::GpuScene::single(std::move(*program)));
        EXPECT_TRUE(made.has_value()) << format_report(made.error());
        return std::move(*made);
    }

    std::unique_ptr<ShmFrameSink> make_sink() {
        return std::make_unique<ShmFrameSink>(display_.get(), *shm_, surface_.get());
    }

    FakeCompositor compositor_;
    std::shared_ptr<GpuContext> gpu_;
    Proxy<wl_display> display_;
    std::unique_ptr<EventQueue> queue_;
    std::unique_ptr<Registry> registry_;
    Proxy<wl_compositor> wl_compositor_;
    Proxy<wl_surface> surface_;
    std::unique_ptr<Shm> shm_;
};

TEST_F(ShmPresentation, AFrameReachesTheCompositorWholeWithItsCallback) {
    auto sink = make_sink();
    const ShmFrameSink& frames = *sink;
    SurfaceRenderer renderer = make_renderer(64, 32, gradient_shader(), std::move(sink));
    // On this GPU frames go from the GPU straight into the compositor's buffers.
    EXPECT_TRUE(frames.writes_in_place());
    // As the frame loop does: the callback first, so that the frame's commit carries it.
    Proxy<wl_callback> callback(wl_surface_frame(surface_.get()));
    ASSERT_TRUE(renderer.render(*gpu_, 0.0F));
    sync();
    const auto commits = compositor_.commits();
    ASSERT_EQ(commits.size(), 1U);
    const Commit& frame = commits.back();
    EXPECT_EQ(frame.width, 64U);
    EXPECT_EQ(frame.height, 32U);
    EXPECT_EQ(frame.stride, 64 * 4);
    EXPECT_EQ(frame.format, WL_SHM_FORMAT_XRGB8888);
    EXPECT_TRUE(frame.damaged);
    EXPECT_EQ(frame.frame_callbacks, 1U);
    expect_whole_gradient(frame);
}

// With a completion to say when the GPU is done, a frame is submitted and shown later: nothing
// reaches the compositor until it is collected, and then the whole frame does, with the frame
// callback asked for before it was drawn.
TEST_F(ShmPresentation, AFrameFinishedLaterReachesTheCompositorOnceCollected) {
    auto completion = gpu::GpuCompletion::create(gpu_->instance);
    ASSERT_TRUE(completion.has_value()) << format_report(completion.error());
    std::shared_ptr<gpu::GpuCompletion> watcher = std::move(*completion);
    auto sink = std::make_unique<ShmFrameSink>(display_.get(), *shm_, surface_.get(),
                                               std::function<bool()>{},
                                               gpu::FrameWait::default_limit, watcher);
    ShmFrameSink& frames = *sink;
    SurfaceRenderer renderer = make_renderer(64, 32, gradient_shader(), std::move(sink));
    EXPECT_TRUE(frames.writes_in_place());
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        Proxy<wl_callback> callback(wl_surface_frame(surface_.get()));
        ASSERT_TRUE(renderer.render(*gpu_, 0.0F));
        ASSERT_TRUE(renderer.in_flight());
        // No second frame while the first is in flight, and nothing is copied from it.
        EXPECT_FALSE(renderer.render(*gpu_, 0.0F));
        sync();
        EXPECT_EQ(compositor_.commits().size(), static_cast<std::size_t>(round - 1));
        pollfd done{.fd = watcher->fd(), .events = POLLIN, .revents = 0};
        ASSERT_EQ(poll(&done, 1, 10'000), 1);
        watcher->drain();
        ASSERT_TRUE(renderer.collect(*gpu_));
        EXPECT_FALSE(renderer.in_flight());
        sync();
        const auto commits = compositor_.commits();
        ASSERT_EQ(commits.size(), static_cast<std::size_t>(round));
        const Commit& frame = commits.back();
        EXPECT_EQ(frame.width, 64U);
        EXPECT_EQ(frame.height, 32U);
        EXPECT_TRUE(frame.damaged);
        EXPECT_EQ(frame.frame_callbacks, 1U);
        expect_whole_gradient(frame);
        compositor_.release_buffers();
        sync();
    }
}

TEST_F(ShmPresentation, SkipsFramesWhileTheCompositorHoldsEveryBuffer) {
    SurfaceRenderer renderer = make_renderer(16, 16);
    for (std::size_t i = 0; i < ShmFrameSink::buffer_count; ++i)
        EXPECT_TRUE(renderer.render(*gpu_, 0.0F)) << i;
    // Every buffer is now with the compositor, which gives none back: the frame is skipped
    // without waiting.
    EXPECT_FALSE(renderer.render(*gpu_, 0.0F));
    sync();
    auto commits = compositor_.commits();
    ASSERT_EQ(commits.size(), ShmFrameSink::buffer_count);
    std::set<wl_resource*> buffers;
    for (const Commit& commit : commits)
        buffers.insert(commit.buffer);
    EXPECT_EQ(buffers.size(), ShmFrameSink::buffer_count);

    compositor_.release_buffers();
    sync();
    EXPECT_TRUE(renderer.render(*gpu_, 0.0F));
    sync();
    commits = compositor_.commits();
    ASSERT_EQ(commits.size(), ShmFrameSink::buffer_count + 1);
    // A released buffer is used again rather than a new one.
    EXPECT_TRUE(buffers.contains(commits.back().buffer));
    expect_whole_gradient(commits.back());
}

TEST_F(ShmPresentation, ResizeBringsFramesOfTheNewSize) {
    SurfaceRenderer renderer = make_renderer(64, 32);
    ASSERT_TRUE(renderer.render(*gpu_, 0.0F));
    ASSERT_TRUE(renderer.resize(*gpu_, 40, 50).has_value());
    ASSERT_TRUE(renderer.render(*gpu_, 0.0F));
    // The same size again keeps the frames as they are.
    ASSERT_TRUE(renderer.resize(*gpu_, 40, 50).has_value());
    ASSERT_TRUE(renderer.render(*gpu_, 0.0F));
    sync();
    const auto commits = compositor_.commits();
    ASSERT_EQ(commits.size(), 3U);
    EXPECT_EQ(commits[1].width, 40U);
    EXPECT_EQ(commits[1].height, 50U);
    // Rows padded to the GPU's copy alignment.
    EXPECT_EQ(commits[1].stride, 256);
    EXPECT_NE(commits[1].buffer, commits[0].buffer);
    expect_whole_gradient(commits[1]);
    EXPECT_EQ(commits[2].width, 40U);
    expect_whole_gradient(commits[2]);
}

// Every size has a pool of its own, which the GPU wraps to copy frames straight into it. When the
// size changes the old pool goes at once, with its wrapping, and the last one goes with the sink:
// a wallpaper whose outputs change mode all day keeps one pool per output.
TEST_F(ShmPresentation, ChangingSizesLeavesNoSharedMemoryBehind) {
    const FrameMemory before = frame_memory_in_use();
    {
        auto sink = make_sink();
        const ShmFrameSink& frames = *sink;
        SurfaceRenderer renderer = make_renderer(64, 32, gradient_shader(), std::move(sink));
        ASSERT_TRUE(frames.writes_in_place());
        const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
            {300, 200}, {301, 200}, {64, 32},   {1024, 16},
            {16, 1024}, {300, 200}, {640, 480}, {2, 2},
        };
        for (const auto& [width, height] : sizes) {
            SCOPED_TRACE(::testing::Message() << width << "x" << height);
            ASSERT_TRUE(renderer.resize(*gpu_, width, height).has_value());
            ASSERT_TRUE(renderer.render(*gpu_, 0.0F));
            sync();
            const FrameMemory now = frame_memory_in_use();
            // One pool, mapped by the sink and by the compositor.
            EXPECT_EQ(now.descriptors, before.descriptors + 1);
            EXPECT_EQ(now.mappings, before.mappings + 2);
        }
    }
    // The compositor lets go of its mapping once it has destroyed the pool's buffers.
    sync();
    const FrameMemory after = frame_memory_in_use();
    EXPECT_EQ(after.descriptors, before.descriptors);
    EXPECT_EQ(after.mappings, before.mappings);
}

// A loop the compiler cannot remove: `time` is never negative while drawing.
const char* const endless = R"(
struct Uniforms {
    time: f32,
    _pad: f32,
    resolution: vec2<f32>,
    mouse: vec2<f32>,
};
@group(0) @binding(0) var<uniform> u: Uniforms;

@fragment
fn main() -> @location(0) vec4<f32> {
    var x = 0.0;
    loop {
        if (u.time < 0.0) {
            break;
        }
        x += 1.0;
    }
    return vec4<f32>(fract(x), 0.0, 0.0, 1.0);
}
)";

TEST(ShmLayout, RowsAlignedForTheGpuAndFramesOnPages) {
    const auto full_hd = shm_layout(1920, 1080, 3, 4096);
    ASSERT_TRUE(full_hd.has_value());
    EXPECT_EQ(full_hd->stride, 7680U);
    EXPECT_EQ(full_hd->frame_size, 7680U * 1080);
    EXPECT_EQ(full_hd->pool_size, 3U * 7680 * 1080);

    const auto odd = shm_layout(1366, 7, 3, 4096);
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(odd->stride, 5632U);
    EXPECT_EQ(odd->frame_size, 40960U);
    EXPECT_EQ(odd->pool_size, 3U * 40960);

    EXPECT_EQ(shm_layout(0, 10, 3, 4096), std::nullopt);
    // The pool is sized by a signed 32-bit count.
    EXPECT_EQ(shm_layout(16384, 16384, 3, 4096), std::nullopt);
    EXPECT_TRUE(shm_layout(16384, 10000, 1, 4096).has_value());
}

class ShmEndlessFrameDeathTest : public ShmPresentation {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ShmPresentation::SetUp();
    }
};

// While the GPU runs a frame that never ends, the sink still notices a stop that is asked for and
// a compositor that goes away, and the limit ends the rest; each ends the process at once.
TEST_F(ShmEndlessFrameDeathTest, StopCompositorOrLimitEndsTheProcessWhileTheFrameRuns) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        // The sink's stop flag, asked between the slices of the wait; it may act first.
        std::function<bool()> stop_requested;
        std::chrono::milliseconds limit;
        int status;
        const char* stderr_text;
    };
    const Case cases[] = {
        {"stop requested", [] { return true; }, 60s, 0, "^$"},
        {"compositor gone",
         [this, disconnected = false]() mutable {
             if (!std::exchange(disconnected, true))
                 compositor_.disconnect_clients();
             return false;
         },
         60s, 1,
         "^Error: event dispatch\n\nCaused by:\n    the compositor closed the connection while "
         "a frame was being drawn\n$"},
        {"nothing but the limit", [] { return false; }, 1s, 1,
         "^Error: the shader took too long\n\nCaused by:\n    a frame did not finish within "
         "1 s\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                auto sink = std::make_unique<ShmFrameSink>(display_.get(), *shm_, surface_.get(),
                                                           c.stop_requested, c.limit);
                SurfaceRenderer renderer =
                    make_renderer(64, 32, {shader::PreparedShader::Wgsl{endless}}, std::move(sink));
                renderer.render(*gpu_, 1.0F);
            },
            ::testing::ExitedWithCode(c.status), c.stderr_text);
    }
}

TEST(FrameInterruption, StopIsQuietAClosedConnectionIsALostConnection) {
    struct Case {
        bool stop_requested;
        short connection_events;
        std::optional<int> status;
        bool reported;
    };
    const Case cases[] = {
        {false, 0, std::nullopt, false},    {false, POLLIN, std::nullopt, false},
        {false, POLLHUP, 1, true},          {false, POLLERR, 1, true},
        {false, POLLIN | POLLHUP, 1, true}, {true, 0, 0, false},
        {true, POLLHUP, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "stop " << c.stop_requested << ", events " << c.connection_events);
        const auto end = frame_interruption(c.stop_requested, c.connection_events);
        ASSERT_EQ(end.has_value(), c.status.has_value());
        if (!end)
            continue;
        EXPECT_EQ(end->status, *c.status);
        ASSERT_EQ(end->report.has_value(), c.reported);
        if (end->report) {
            EXPECT_EQ(format_report(*end->report),
                      "Error: event dispatch\n\nCaused by:\n    the compositor closed the "
                      "connection while a frame was being drawn\n");
        }
    }
}

TEST_F(ShmPresentation, OffersTheFormatsTheCompositorTakes) {
    auto sink = make_sink();
    EXPECT_EQ(sink->formats(), (std::vector<WGPUTextureFormat>{WGPUTextureFormat_BGRA8Unorm,
                                                               WGPUTextureFormat_BGRA8UnormSrgb}));
}

class ShmPresentationWithRgba : public ShmPresentation {
  protected:
    ShmPresentationWithRgba() : ShmPresentation({WL_SHM_FORMAT_XBGR8888, WL_SHM_FORMAT_ABGR8888}) {}

    // One frame of `format`, cleared to (0.2, 0.4, 0.6); what the compositor received.
    Commit present_cleared(WGPUTextureFormat format) {
        auto sink = make_sink();
        EXPECT_TRUE(sink->resize(*gpu_, format, 24, 12).has_value());
        const gpu::Texture* texture = sink->begin_frame(*gpu_);
        EXPECT_NE(texture, nullptr);
        if (texture == nullptr)
            return {};
        sink->finish_frame(*gpu_, clear(*texture));
        sync();
        const auto commits = compositor_.commits();
        return commits.empty() ? Commit{} : commits.back();
    }

    // The commands that clear `texture`, for the sink to submit with its own.
    gpu::CommandEncoder clear(const gpu::Texture& texture) {
        const gpu::TextureView view = texture.create_view();
        const auto attachment = gpu::clearing_attachment(view, {0.2, 0.4, 0.6, 1.0});
        const WGPURenderPassDescriptor pass{
            .nextInChain = nullptr,
            .label = gpu::str("clear"),
            .colorAttachmentCount = 1,
            .colorAttachments = &attachment,
            .depthStencilAttachment = nullptr,
            .occlusionQuerySet = nullptr,
            .timestampWrites = nullptr,
        };
        gpu::CommandEncoder encoder = gpu_->device.create_command_encoder();
        encoder.begin_render_pass(pass).end();
        return encoder;
    }
};

TEST_F(ShmPresentationWithRgba, ChoosesTheBufferFormatFromTheTextureFormat) {
    struct Case {
        WGPUTextureFormat format;
        std::uint32_t shm_format;
    };
    const Case cases[] = {
        {WGPUTextureFormat_RGBA8Unorm, WL_SHM_FORMAT_XBGR8888},
        {WGPUTextureFormat_BGRA8Unorm, WL_SHM_FORMAT_XRGB8888},
    };
    for (const Case& c : cases) {
        const Commit frame = present_cleared(c.format);
        EXPECT_EQ(frame.format, c.shm_format) << c.format;
        ASSERT_EQ(frame.width, 24U);
        const Rgb got = pixel(frame, 23, 11);
        EXPECT_NEAR(got.r, 0.2 * 255, 1.0) << c.format;
        EXPECT_NEAR(got.g, 0.4 * 255, 1.0) << c.format;
        EXPECT_NEAR(got.b, 0.6 * 255, 1.0) << c.format;
    }
}

TEST_F(ShmPresentationWithRgba, OffersRgbaFormatsToo) {
    const auto formats = make_sink()->formats();
    EXPECT_NE(std::find(formats.begin(), formats.end(), WGPUTextureFormat_RGBA8Unorm),
              formats.end());
}

}  // namespace
}  // namespace duskloom::wayland
