#include "gpu/gpu_context.hpp"

#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "gpu/adapter_order.hpp"
#include "gpu/gpu_error.hpp"
#include "log/log.hpp"

namespace duskloom::gpu {

namespace {

// EGL as the GL back end reaches it: the program opens libEGL itself and hands Dawn
// eglGetProcAddress and a display of Mesa's surfaceless platform. That needs no window system:
// frames reach the compositor through shared memory, not through EGL.
struct EglAccess {
    WGPUGLGetProcAddress get_proc = nullptr;
    void* display = nullptr;
};

constexpr unsigned egl_platform_surfaceless_mesa = 0x31DD;

const EglAccess* egl_access() {
    static const EglAccess access = [] {
        EglAccess found;
        // Stays loaded for the life of the process, like the GL driver behind it.
        void* library = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            log::debug(log::renderer, "no OpenGL ES: cannot open libEGL.so.1: {}", dlerror());
            return found;
        }
        auto get_proc = reinterpret_cast<WGPUGLGetProcAddress>(dlsym(library, "eglGetProcAddress"));
        if (!get_proc) {
            log::debug(log::renderer, "no OpenGL ES: libEGL.so.1 has no eglGetProcAddress");
            return found;
        }
        using GetPlatformDisplay = void* (*)(unsigned platform, void* native, const intptr_t*);
        auto get_display = reinterpret_cast<GetPlatformDisplay>(get_proc("eglGetPlatformDisplay"));
        if (!get_display)
            get_display =
                reinterpret_cast<GetPlatformDisplay>(get_proc("eglGetPlatformDisplayEXT"));
        void* display =
            get_display ? get_display(egl_platform_surfaceless_mesa, nullptr, nullptr) : nullptr;
        if (!display) {
            log::debug(log::renderer, "no OpenGL ES: EGL has no surfaceless display");
            return found;
        }
        found.get_proc = get_proc;
        found.display = display;
        return found;
    }();
    return access.display ? &access : nullptr;
}

DeviceType device_type(WGPUAdapterType type) {
    switch (type) {
        case WGPUAdapterType_DiscreteGPU:
            return DeviceType::DiscreteGpu;
        case WGPUAdapterType_IntegratedGPU:
            return DeviceType::IntegratedGpu;
        case WGPUAdapterType_CPU:
            return DeviceType::Cpu;
        default:
            return DeviceType::Other;
    }
}

Backend backend(WGPUBackendType type) {
    switch (type) {
        case WGPUBackendType_Vulkan:
            return Backend::Vulkan;
        case WGPUBackendType_OpenGLES:
            return Backend::Gl;
        default:
            return Backend::Other;
    }
}

std::string_view backend_name(WGPUBackendType type) {
    switch (type) {
        case WGPUBackendType_Null:
            return "Null";
        case WGPUBackendType_WebGPU:
            return "WebGPU";
        case WGPUBackendType_D3D11:
            return "D3D11";
        case WGPUBackendType_D3D12:
            return "D3D12";
        case WGPUBackendType_Metal:
            return "Metal";
        case WGPUBackendType_Vulkan:
            return "Vulkan";
        case WGPUBackendType_OpenGL:
            return "OpenGL";
        case WGPUBackendType_OpenGLES:
            return "OpenGL ES";
        default:
            return "undefined";
    }
}

// The adapter's whole description, for the log.
std::string describe(const gpu::AdapterInfo& info) {
    const auto& raw = info.raw();
    return fmt::format(
        "name {}, vendor {}, architecture {}, description {}, vendor id {:#x}, device id {:#x}, "
        "type {}, backend {}, subgroup sizes {}..{}",
        quoted_name(info.device()), quoted_name(info.vendor()), quoted_name(info.architecture()),
        quoted_name(info.description()), raw.vendorID, raw.deviceID,
        to_string(device_type(raw.adapterType)), backend_name(raw.backendType), raw.subgroupMinSize,
        raw.subgroupMaxSize);
}

struct Found {
    gpu::Adapter adapter;
    gpu::AdapterInfo info;
};

// Asks for one adapter; a back end that has none is not an error here.
void ask(const gpu::Instance& instance, const WGPURequestAdapterOptions& options,
         std::vector<Found>& found, std::vector<AdapterDescription>& descriptions) {
    auto adapter = gpu::request_adapter(instance, options);
    if (!adapter) {
        log::debug(log::renderer, "no {} adapter (feature level {}, power preference {}): {}",
                   backend_name(options.backendType), static_cast<unsigned>(options.featureLevel),
                   static_cast<unsigned>(options.powerPreference), adapter.error().message());
        return;
    }
    auto info = adapter->info();
    if (!info) {
        log::debug(log::renderer, "skipping an adapter: {}", info.error().message());
        return;
    }
    descriptions.push_back(AdapterDescription{
        std::string(info->device()), device_type(info->raw().adapterType),
        backend(info->raw().backendType), info->raw().vendorID, info->raw().deviceID});
    found.push_back(Found{std::move(*adapter), std::move(*info)});
}

// Every adapter Dawn offers for one back end, possibly with repeats: there is no call that
// lists them, so the back end is asked in every way that can give a different answer.
void enumerate(const gpu::Instance& instance, Backend which, std::vector<Found>& found,
               std::vector<AdapterDescription>& descriptions) {
    if (which == Backend::Vulkan) {
        // The library lists the feature that lets the GPU write frames straight into shared
        // memory (HostMappedPointer) only with this toggle, which also admits its other
        // features still marked experimental; the device asks for no other.
        const std::array<const char*, 1> enabled{"allow_unsafe_apis"};
        WGPUDawnTogglesDescriptor toggles{};
        toggles.chain.sType = WGPUSType_DawnTogglesDescriptor;
        toggles.enabledToggleCount = enabled.size();
        toggles.enabledToggles = enabled.data();
        for (auto level : {WGPUFeatureLevel_Core, WGPUFeatureLevel_Compatibility}) {
            for (auto power : {WGPUPowerPreference_Undefined, WGPUPowerPreference_LowPower,
                               WGPUPowerPreference_HighPerformance}) {
                WGPURequestAdapterOptions options{};
                options.nextInChain = &toggles.chain;
                options.featureLevel = level;
                options.powerPreference = power;
                options.backendType = WGPUBackendType_Vulkan;
                ask(instance, options, found, descriptions);
            }
        }
    } else if (which == Backend::Gl) {
        if (const EglAccess* egl = egl_access()) {
            WGPURequestAdapterOptionsGetGLProc gl{};
            gl.chain.sType = WGPUSType_RequestAdapterOptionsGetGLProc;
            gl.getProc = egl->get_proc;
            gl.display = egl->display;
            WGPURequestAdapterOptions options{};
            options.nextInChain = &gl.chain;
            options.featureLevel = WGPUFeatureLevel_Compatibility;
            options.backendType = WGPUBackendType_OpenGLES;
            ask(instance, options, found, descriptions);
        }
    }
}

// The back ends in the order their adapters are tried.
std::vector<Backend> backend_steps(Backends which) {
    switch (which) {
        case Backends::VulkanOnly:
            return {Backend::Vulkan};
        case Backends::GlOnly:
            return {Backend::Gl};
        case Backends::VulkanAndGl:
            break;
    }
    return {Backend::Vulkan, Backend::Gl};
}

// The device of one candidate, or nothing after a warning that says why.
std::optional<gpu::Device> try_device(const gpu::Instance& instance, const Found& candidate) {
    auto name = quoted_name(candidate.info.device());
    try {
        auto limits = candidate.adapter.limits();
        if (!limits) {
            log::warn(log::renderer, "adapter {}: device request failed: {}", name,
                      limits.error().message());
            return std::nullopt;
        }
        limits->nextInChain = nullptr;
        WGPUDeviceDescriptor descriptor{};
        descriptor.label = gpu::str("duskloom");
        descriptor.requiredLimits = &*limits;
        // Frames copied straight into shared memory, and buffer passes in 32-bit floats that
        // still filter.
        std::vector<WGPUFeatureName> features;
        for (auto feature : {WGPUFeatureName_HostMappedPointer, WGPUFeatureName_Float32Filterable})
            if (candidate.adapter.has_feature(feature))
                features.push_back(feature);
        descriptor.requiredFeatureCount = features.size();
        descriptor.requiredFeatures = features.data();
        descriptor.deviceLostCallbackInfo = device_lost_callback();
        descriptor.uncapturedErrorCallbackInfo = uncaptured_error_callback();
        auto device = gpu::request_device(instance, candidate.adapter, descriptor);
        if (!device) {
            log::warn(log::renderer, "adapter {}: device request failed: {}", name,
                      device.error().message());
            return std::nullopt;
        }
        return std::move(*device);
    } catch (const std::exception& e) {
        log::warn(log::renderer,
                  "skipping adapter {}: the Vulkan driver failed abruptly during device "
                  "creation: {}",
                  name, e.what());
    } catch (...) {
        log::warn(log::renderer,
                  "skipping adapter {}: the Vulkan driver failed abruptly during device creation",
                  name);
    }
    return std::nullopt;
}

}  // namespace

Result<std::shared_ptr<GpuContext>> GpuContext::create(Backends which) {
    auto created = gpu::create_instance();
    if (!created)
        return std::unexpected(created.error());
    gpu::Instance instance = std::move(*created);
    log::debug(log::renderer, "GPU instance created");
    if (const char* left_out = std::getenv("VK_LOADER_DRIVERS_DISABLE"))
        log::debug(log::renderer, "Vulkan drivers left out: {}", left_out);
    if (std::getenv("NODEVICE_SELECT") != nullptr)
        log::debug(log::renderer, "Vulkan device-selection layer left out");

    // The GL adapters come after every Vulkan adapter, so GL is set up only once none of
    // those gave a device: its driver costs start-up time and memory of its own.
    bool any_adapter = false;
    for (Backend step : backend_steps(which)) {
        std::vector<Found> found;
        std::vector<AdapterDescription> descriptions;
        enumerate(instance, step, found, descriptions);
        const auto order = candidate_order(descriptions);
        any_adapter = any_adapter || !order.empty();
        for (std::size_t index : order) {
            auto& candidate = found[index];
            auto device = try_device(instance, candidate);
            if (!device)
                continue;
            log::info(log::renderer, "using GPU adapter: {}", describe(candidate.info));
            auto queue = device->queue();
            const bool host_mapped =
                candidate.adapter.has_feature(WGPUFeatureName_HostMappedPointer);
            const bool float32_filterable =
                candidate.adapter.has_feature(WGPUFeatureName_Float32Filterable);
            auto context = std::make_shared<GpuContext>(
                GpuContext{std::move(instance), std::move(candidate.adapter), std::move(*device),
                           std::move(queue), host_mapped, float32_filterable});
            return context;
        }
    }
    if (!any_adapter)
        return fail("no GPU adapters were found (neither Vulkan nor OpenGL ES)");
    return fail("no GPU adapter could create a device");
}

}  // namespace duskloom::gpu
