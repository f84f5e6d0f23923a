// The desktop's sound for the scene's sound textures: one capture for each device a shader
// reads, analysed into Shadertoy's sound texture before each pass of frames, and listened to
// only while frames are drawn.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "app/options.hpp"
#include "audio/analyser.hpp"
#include "audio/capture.hpp"
#include "gpu/gpu_context.hpp"
#include "loop/fd_loop.hpp"
#include "renderer/gpu_scene.hpp"

namespace duskloom::app {

// What a sound input asking for `asked` reads under `choice`: a device, or nothing (silence).
std::optional<audio::Device> sound_device(scene::SoundDevice asked, SoundChoice choice);

class Listening {
  public:
    using Clock = std::chrono::steady_clock;

    // Captures are watched on `fds`, which must outlive this.
    Listening(loop::FdLoop& fds, SoundChoice choice) : fds_(fds), choice_(choice) {}
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;
    ~Listening();

    // Before a pass of frames: writes the sound up to now into each sound texture the scene's
    // shaders read, and sets the scene's sample rate. The first call for a device starts
    // listening to it; a device that was resting listens again.
    void update(const gpu::GpuContext& gpu, renderer::GpuScene& scene, Clock::time_point now);

    // After each turn of the loop: stops listening when no frame has been drawn for a while
    // (the surfaces are hidden, or the picture stands still).
    void rest_if_idle(Clock::time_point now);
    // Stops listening now, until the next update.
    void rest();

  private:
    struct Ear {
        audio::Device device;
        std::unique_ptr<audio::Capture> capture;
        audio::Analyser analyser;
    };

    Ear& ear_for(audio::Device device);

    loop::FdLoop& fds_;
    SoundChoice choice_;
    std::vector<std::unique_ptr<Ear>> ears_;
    std::optional<Clock::time_point> last_update_;
    std::array<float, audio::fft_size> samples_ = {};
};

}  // namespace duskloom::app
