// What every surface draws with: the GPU, the scene as read and its GPU side, and the time origin
// of the shader's `time`. The GPU device is opened on a thread of its own while the compositor is
// set up.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/shader_build.hpp"
#include "base/background.hpp"
#include "base/error.hpp"
#include "gpu/completion.hpp"
#include "gpu/gpu_context.hpp"
#include "log/log.hpp"
#include "renderer/gpu_scene.hpp"
#include "scene/source.hpp"

namespace duskloom::app {

using Clock = std::chrono::steady_clock;

struct Drawing {
    std::shared_ptr<gpu::GpuContext> gpu;
    // The scene as read from its files; its passes' shaders are compiled afresh when the GPU
    // layer refuses what the cache kept.
    scene::Source source;
    std::shared_ptr<renderer::GpuScene> scene;
    Clock::time_point start;
    // The largest texture side the device draws.
    std::uint32_t max_texture_dimension = 0;
    // Says when frames in flight are done; its descriptor is one of the loop's.
    std::shared_ptr<gpu::GpuCompletion> completion;
};

// The GPU device, opened on a thread of its own, with the log lines it made on the way: they are
// written where the device is first needed, so that they come where they would without the head
// start.
struct GpuStart {
    GpuStart(Result<std::shared_ptr<gpu::GpuContext>> context, std::vector<log::HeldRecord> records)
        : context(std::move(context)), records(std::move(records)) {}
    explicit GpuStart(std::unexpected<Error> failure) : context(std::move(failure)) {}

    Result<std::shared_ptr<gpu::GpuContext>> context;
    std::vector<log::HeldRecord> records;
};

Background<GpuStart> open_gpu();

// The passes' shaders of `source`, in order.
Shaders shaders_of(const scene::Source& source);

// The scene of `source` on `gpu`, drawn from now on.
Result<Drawing> make_drawing(std::shared_ptr<gpu::GpuContext> gpu, scene::Source source,
                             Programs programs);

// Compiles again, from their text, the passes whose programs came from the cache, over the
// cache's entries: the GPU layer refused words the cache kept.
Result<void> compile_cached_passes_again(Drawing& drawing);

}  // namespace duskloom::app
