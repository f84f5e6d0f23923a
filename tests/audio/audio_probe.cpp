// A tiny client of the sound library for the tests against a real PipeWire server and for CPU
// figures: it opens a capture, polls its descriptor in the program's loop, analyses the latest
// samples `--fps` times a second as a frame would, and prints one JSON line every `--every`
// seconds (the time, the rate, whether sound is coming, the texture's two rows), and at the end
// one with the CPU time the process used.
//
//   audio_probe [--device output|input] [--seconds S] [--every S] [--fps N]
//               [--inactive-from S --inactive-until S]
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "audio/analyser.hpp"
#include "audio/capture.hpp"
#include "log/log.hpp"
#include "loop/fd_loop.hpp"

namespace {

using namespace duskloom;
using Clock = std::chrono::steady_clock;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    log::init();
    audio::Device device = audio::Device::Output;
    double seconds = 3, every = 1, fps = 60, inactive_from = -1, inactive_until = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--device")
            device =
                std::string_view(value) == "input" ? audio::Device::Input : audio::Device::Output;
        else if (name == "--seconds")
            seconds = std::atof(value);
        else if (name == "--every")
            every = std::atof(value);
        else if (name == "--fps")
            fps = std::atof(value);
        else if (name == "--inactive-from")
            inactive_from = std::atof(value);
        else if (name == "--inactive-until")
            inactive_until = std::atof(value);
        else {
            fmt::print(stderr, "audio_probe: unknown option {}\n", name);
            return 2;
        }
    }

    auto capture = audio::Capture::open(device);
    loop::FdLoop loop;
    loop.add(capture->fd(), POLLIN, [&](short) { capture->dispatch(); });

    audio::Analyser analyser;
    std::array<float, audio::fft_size> samples{};
    const auto start = Clock::now();
    const auto frame =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    auto next_frame = start;
    double next_report = every;
    const double cpu_start = cpu_seconds();
    for (;;) {
        const auto now = Clock::now();
        const double t = std::chrono::duration<double>(now - start).count();
        if (t >= seconds)
            break;
        capture->set_active(!(t >= inactive_from && t < inactive_until));
        if (now >= next_frame) {
            capture->latest(samples);
            analyser.analyse(samples);
            next_frame += frame;
            if (t >= next_report) {
                const auto texture = analyser.texture();
                fmt::print(
                    "{{\"t\": {:.3f}, \"rate\": {}, \"streaming\": {}, \"active\": {}, "
                    "\"spectrum\": [{}], \"waveform\": [{}]}}\n",
                    t, capture->rate(), capture->streaming(), capture->active(),
                    fmt::join(texture.first(audio::texture_width), ", "),
                    fmt::join(texture.subspan(audio::texture_width), ", "));
                std::fflush(stdout);
                next_report += every;
            }
        }
        const auto wait = std::max(Clock::duration::zero(), next_frame - Clock::now());
        if (auto waited = loop.wait(wait); !waited) {
            fmt::print(stderr, "audio_probe: {}\n", waited.error().message());
            return 1;
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    fmt::print("{{\"done\": true, \"wall_seconds\": {:.3f}, \"cpu_seconds\": {:.4f}}}\n", wall,
               cpu_seconds() - cpu_start);
    return 0;
}
