#include "app/sound.hpp"

#include <algorithm>

#include "log/log.hpp"

namespace duskloom::app {
namespace {

// How long without a frame before the captures rest.
constexpr auto idle_after = std::chrono::seconds(2);

}  // namespace

std::optional<audio::Device> sound_device(scene::SoundDevice asked, SoundChoice choice) {
    switch (choice) {
        case SoundChoice::Off:
            return std::nullopt;
        case SoundChoice::Output:
            return audio::Device::Output;
        case SoundChoice::Input:
            return audio::Device::Input;
        case SoundChoice::AsAsked:
            break;
    }
    return asked == scene::SoundDevice::Input ? audio::Device::Input : audio::Device::Output;
}

Listening::~Listening() {
    for (const auto& ear : ears_)
        fds_.remove(ear->capture->fd());
}

Listening::Ear& Listening::ear_for(audio::Device device) {
    const auto found =
        std::ranges::find_if(ears_, [&](const auto& ear) { return ear->device == device; });
    if (found != ears_.end())
        return **found;
    auto ear = std::make_unique<Ear>(Ear{device, audio::Capture::open(device), {}});
    audio::Capture* capture = ear->capture.get();
    fds_.add(capture->fd(), POLLIN, [capture](short) { capture->dispatch(); });
    log::info(log::audio, "sound: listening to {}",
              device == audio::Device::Input ? "the default input" : "what the desktop plays");
    ears_.push_back(std::move(ear));
    return *ears_.back();
}

void Listening::update(const gpu::GpuContext& gpu, renderer::GpuScene& scene,
                       Clock::time_point now) {
    const auto sounds = scene.sounds_read();
    if (sounds.empty())
        return;
    last_update_ = now;
    // Each device's sound is analysed once a frame, however many textures read it: the
    // spectrum's smoothing goes from frame to frame.
    std::vector<Ear*> analysed;
    for (const renderer::SoundTexture* sound : sounds) {
        const auto device = sound_device(sound->device, choice_);
        if (!device)
            continue;
        Ear& ear = ear_for(*device);
        if (std::ranges::find(analysed, &ear) == analysed.end()) {
            if (!ear.capture->active()) {
                ear.capture->set_active(true);
                ear.analyser.reset();
            }
            ear.capture->latest(samples_);
            ear.analyser.analyse(samples_);
            analysed.push_back(&ear);
        }
        sound->texture->write_sound(gpu, ear.analyser.texture());
        scene.set_sample_rate(static_cast<float>(ear.capture->rate()));
    }
}

void Listening::rest_if_idle(Clock::time_point now) {
    if (!last_update_ || now - *last_update_ < idle_after)
        return;
    rest();
}

void Listening::rest() {
    for (const auto& ear : ears_)
        if (ear->capture->active()) {
            ear->capture->set_active(false);
            log::debug(log::audio, "sound: no frames are drawn; listening rests");
        }
}

}  // namespace duskloom::app
