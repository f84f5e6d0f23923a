// Registry tracking: the globals the compositor advertises, kept in the order they arrived, with
// every addition and removal passed on to one listener (the output tracker).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "wayland/connection.hpp"
#include "wayland/proxy.hpp"

namespace duskloom::wayland {

struct Global {
    std::uint32_t name = 0;
    std::string interface;
    std::uint32_t version = 0;
};

// The version to bind: what the compositor advertises, capped by what the program handles and by
// what the linked protocol description knows.
constexpr std::uint32_t bind_version(std::uint32_t advertised, std::uint32_t ours,
                                     std::uint32_t known) {
    return std::min({advertised, ours, known});
}

class GlobalListener {
  public:
    virtual void global_added(wl_registry* registry, const Global& global) = 0;
    virtual void global_removed(std::uint32_t name) = 0;

  protected:
    ~GlobalListener() = default;
};

class Registry {
  public:
    // Gets the registry on `queue` and performs one roundtrip to collect the advertised globals.
    static Result<std::unique_ptr<Registry>> create(wl_display* display, const EventQueue& queue);

    Registry() = default;

    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    wl_registry* get() const { return registry_.get(); }
    const std::vector<Global>& globals() const { return globals_; }
    // The first advertised global of this interface.
    std::optional<Global> find(std::string_view interface) const;

    // From now on `listener` hears of every global; those already known are replayed at once.
    void set_listener(GlobalListener* listener);

    // Binds `global` at bind_version(advertised, ours, interface->version).
    template <class T>
    Proxy<T> bind(const Global& global, const wl_interface* interface, std::uint32_t ours) const {
        const auto version =
            bind_version(global.version, ours, static_cast<std::uint32_t>(interface->version));
        return Proxy<T>(
            static_cast<T*>(wl_registry_bind(registry_.get(), global.name, interface, version)));
    }

    // Binds the first advertised global of `interface`; an error when there is none.
    template <class T>
    Result<Proxy<T>> bind_required(const wl_interface* interface, std::uint32_t ours) const {
        const auto global = find(interface->name);
        if (!global)
            return fail("the compositor does not advertise {}", interface->name);
        auto bound = bind<T>(*global, interface, ours);
        if (!bound)
            return fail("cannot bind {}", interface->name);
        return bound;
    }

  private:
    static void handle_global(void* data, wl_registry* registry, std::uint32_t name,
                              const char* interface, std::uint32_t version) noexcept;
    static void handle_global_remove(void* data, wl_registry* registry,
                                     std::uint32_t name) noexcept;

    Proxy<wl_registry> registry_;
    std::vector<Global> globals_;
    GlobalListener* listener_ = nullptr;
};

}  // namespace duskloom::wayland
