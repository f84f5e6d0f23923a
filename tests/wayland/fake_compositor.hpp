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

// What the compositor knows of one layer surface.
struct LayerSurfaceInfo {
    std::uint32_t surface_id = 0;
    // The output asked for, by the index add_output gave; none when the client let us choose.
    std::optional<std::size_t> output;
    std::uint32_t layer = 0;
    std::string name_space;
    std::uint32_t anchor = 0;
    std::int32_t exclusive_zone = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t keyboard_interactivity = 0;
    std::vector<std::uint32_t> sent_serials;
    std::vector<std::uint32_t> acked_serials;
    // The surface has made the commit that asks for the first configure.
    bool initial_commit = false;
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
    // Listens on a socket in $XDG_RUNTIME_DIR and returns its name.
    std::string listen();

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
    // How many frame callbacks are committed and not fired yet.
    std::size_t pending_frame_callbacks() const;

    // Offers zwlr_layer_shell_v1 (version 4).
    void add_layer_shell();
    std::vector<LayerSurfaceInfo> layer_surfaces() const;
    // Sends a configure of this size to every layer surface that asked for one.
    void configure_layer_surfaces(std::uint32_t width, std::uint32_t height);
    void close_layer_surfaces();
    // Cuts every client's connection, as a compositor that goes away does.
    void disconnect_clients();
    // Raises protocol error `code` on every layer surface, which ends its client's connection.
    void post_layer_surface_error(std::uint32_t code, const std::string& message);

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
