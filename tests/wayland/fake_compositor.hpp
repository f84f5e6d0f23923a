// A small Wayland compositor running in the test process on a thread of its own, for the
// protocol situations a real compositor cannot be made to produce on demand: outputs of older
// versions, outputs that come and go, buffers that are never given back.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct wl_display;
struct wl_global;
struct wl_resource;
struct wl_client;

namespace duskloom::testing {

struct FakeOutput {
    std::uint32_t version = 4;
    // Announced through wl_output.name (version 4 on) when set.
    std::optional<std::string> name;
    // Announced through zxdg_output_v1.name when set.
    std::optional<std::string> xdg_name;
    // When false the output never sends wl_output.done.
    bool send_done = true;
};

// What the compositor saw of one committed wl_surface state.
struct Commit {
    std::uint32_t surface_id = 0;
    wl_resource* buffer = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t format = 0;
    std::int32_t stride = 0;
    // The pixels of the attached buffer at commit time.
    std::vector<std::uint8_t> pixels;
    bool damaged = false;
    std::size_t frame_callbacks = 0;
};

class FakeCompositor {
  public:
    // `xdg_output_version` 0 offers no xdg-output manager.
    explicit FakeCompositor(std::uint32_t xdg_output_version = 3,
                            std::vector<std::uint32_t> extra_shm_formats = {});
    ~FakeCompositor();
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    // A client connection to this compositor (owned by the caller).
    wl_display* connect();

    // Adds an output global and returns its index.
    std::size_t add_output(FakeOutput output);
    void remove_output(std::size_t index);
    // How many wl_output.release requests the compositor received.
    int output_releases() const;
    // How many zxdg_output_v1.destroy requests the compositor received.
    int xdg_output_destroys() const;

    std::vector<Commit> commits() const;
    // Sends wl_buffer.release for every buffer committed so far and not yet released.
    void release_buffers();
    // Sends wl_callback.done for every pending frame callback.
    void fire_frame_callbacks();

    // The compositor's side; only its own thread touches it.
    struct State;

  private:
    template <class F>
    auto on_server(F&& f) -> decltype(f());
    void run();

    std::unique_ptr<State> state_;
    std::thread thread_;
};

}  // namespace duskloom::testing
