#include "wayland/registry.hpp"

namespace duskloom::wayland {

Result<std::unique_ptr<Registry>> Registry::create(wl_display* display, const EventQueue& queue) {
    auto registry = std::make_unique<Registry>();
    registry->registry_.reset(wl_display_get_registry(queue.wrapper));
    if (!registry->registry_)
        return std::unexpected(connection_failure(display).context("cannot get the registry"));
    static const wl_registry_listener listener = {
        .global = &Registry::handle_global,
        .global_remove = &Registry::handle_global_remove,
    };
    wl_registry_add_listener(registry->registry_.get(), &listener, registry.get());
    if (auto done = roundtrip(display, queue.queue.get()); !done)
        return std::unexpected(std::move(done.error()));
    return registry;
}

std::optional<Global> Registry::find(std::string_view interface) const {
    for (const Global& global : globals_)
        if (global.interface == interface)
            return global;
    return std::nullopt;
}

void Registry::set_listener(GlobalListener* listener) {
    listener_ = listener;
    if (listener_ == nullptr)
        return;
    // The listener may add to nothing here, but copy anyway: it must not see a moving list.
    const std::vector<Global> known = globals_;
    for (const Global& global : known)
        listener_->global_added(registry_.get(), global);
}

void Registry::handle_global(void* data, wl_registry* registry, std::uint32_t name,
                             const char* interface, std::uint32_t version) noexcept {
    auto* self = static_cast<Registry*>(data);
    Global global{name, interface != nullptr ? interface : "", version};
    self->globals_.push_back(global);
    if (self->listener_ != nullptr)
        self->listener_->global_added(registry, global);
}

void Registry::handle_global_remove(void* data, wl_registry*, std::uint32_t name) noexcept {
    auto* self = static_cast<Registry*>(data);
    std::erase_if(self->globals_, [name](const Global& global) { return global.name == name; });
    if (self->listener_ != nullptr)
        self->listener_->global_removed(name);
}

}  // namespace duskloom::wayland
