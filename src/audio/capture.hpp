// The desktop's sound, captured from PipeWire and driven by the program's one poll loop: the
// caller watches fd() for reading and calls dispatch() when it is readable. No thread of ours;
// the stream's callbacks run inside dispatch().
//
// It never fails: without a server, or when the server goes away, it reads silence, says so once
// (a warning) and tries again every 2 seconds, so that a server that starts later or restarts is
// found ("sound: reconnected" at info). A stream that finds nothing to capture within 3 seconds
// is warned about once and goes on waiting: a device that appears later is used.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace duskloom::audio {

enum class Device {
    Output,  // what the desktop plays: the monitor of the default output
    Input,   // the default input (a microphone)
};

class Capture {
  public:
    // Connects (or starts trying to) and captures at once: active.
    static std::unique_ptr<Capture> open(Device device);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // The descriptor to poll for reading; the same for the capture's whole life.
    int fd() const;
    // Runs what is due: new sound, connection changes, retries. Never blocks, never throws.
    void dispatch();

    // Captures only while active: inactive, there is no stream at all (no CPU, no device kept
    // awake) and latest() reads silence.
    void set_active(bool active);
    bool active() const;

    // The last out.size() mono samples (0.5 (L + R)), oldest first, zeros where none came; at
    // most 2048 are kept.
    void latest(std::span<float> out) const;
    // The stream's rate: 48000 until the stream's format is known.
    std::uint32_t rate() const;
    // Whether sound is coming (the stream is running).
    bool streaming() const;

    struct State;

  private:
    explicit Capture(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace duskloom::audio
