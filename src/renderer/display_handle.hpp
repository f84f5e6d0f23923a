// The Wayland display that the GPU instance serves, carried with the instance.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace duskloom::renderer {

// A raw display handle of the Wayland kind: the client's wl_display pointer.
struct WaylandDisplayHandle {
    void* display = nullptr;
};

// Holds the wl_display pointer without owning the connection, which the Wayland client keeps
// open for longer than the GPU context lives. The Dawn build we load cannot draw to Wayland
// surfaces, so the handle is carried for the program's own presentation, not given to Dawn.
class DisplayHandleWrapper {
  public:
    explicit DisplayHandleWrapper(void* display) : handle_{display} {}

    WaylandDisplayHandle display_handle() const { return handle_; }

    // "DisplayHandleWrapper(0x...)"
    std::string debug() const { return fmt::format("DisplayHandleWrapper({})", handle_.display); }

  private:
    WaylandDisplayHandle handle_;
};

}  // namespace duskloom::renderer

template <>
struct fmt::formatter<duskloom::renderer::DisplayHandleWrapper> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const duskloom::renderer::DisplayHandleWrapper& wrapper, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(wrapper.debug(), ctx);
    }
};
