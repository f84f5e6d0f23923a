#include "gpu/webgpu/library.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <filesystem>
#include <optional>
#include <utility>

namespace duskloom::gpu {

namespace {

// Where an installed program keeps the library, relative to its own directory; the build
// derives it from the install layout (for example "../lib/duskloom").
#ifndef DUSKLOOM_WEBGPU_PRIVATE_DIR
#error "DUSKLOOM_WEBGPU_PRIVATE_DIR must name the installed library directory"
#endif

// The directory of the running executable (links resolved), or empty when unknown.
std::string executable_dir() {
    std::array<char, 4096> path{};
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return {};
    std::string exe(path.data(), static_cast<std::size_t>(n));
    auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

std::vector<std::string>& added_locations() {
    static std::vector<std::string> locations;
    return locations;
}

std::string dl_error_text() {
    const char* text = dlerror();
    return text ? text : "unknown error";
}

std::optional<Result<Api>>& cached() {
    static std::optional<Result<Api>> result;
    return result;
}

}  // namespace

std::vector<std::string> library_candidates(std::string_view exe_dir,
                                            std::string_view private_dir) {
    if (exe_dir.empty())
        return {};
    const std::filesystem::path dir(exe_dir);
    return {
        (dir / library_name).lexically_normal().string(),
        (dir / private_dir / library_name).lexically_normal().string(),
    };
}

void add_library_location(std::string path) {
    added_locations().push_back(std::move(path));
}

std::vector<std::string> library_candidates() {
    auto paths = library_candidates(executable_dir(), DUSKLOOM_WEBGPU_PRIVATE_DIR);
    for (const auto& path : added_locations()) {
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
    return paths;
}

Result<Api> load_api_from(std::span<const std::string> candidates) {
    const std::string failed = fmt::format("failed to load the WebGPU library {}", library_name);
    std::string tried;
    void* library = nullptr;
    for (const auto& path : candidates) {
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library)
            break;
        if (!tried.empty())
            tried.push_back('\n');
        tried.append(dl_error_text());
    }
    if (!library)
        return std::unexpected(
            Error(failed, {tried.empty() ? std::string("no place to look for it") : tried}));

    Api api;
    std::string missing;
#define DUSKLOOM_WEBGPU_RESOLVE(name)                                          \
    api.name = reinterpret_cast<WGPUProc##name>(dlsym(library, "wgpu" #name)); \
    if (!api.name)                                                             \
        missing.append(missing.empty() ? "" : ", ").append("wgpu" #name);
    DUSKLOOM_WEBGPU_FUNCTIONS(DUSKLOOM_WEBGPU_RESOLVE)
#undef DUSKLOOM_WEBGPU_RESOLVE
    if (!missing.empty()) {
        dlclose(library);
        return std::unexpected(Error(failed, {"missing functions: " + missing}));
    }
    // The library stays loaded: Dawn keeps threads and static state for the life of the process.
    return api;
}

Result<const Api*> load_api() {
    auto& result = cached();
    if (!result)
        result = load_api_from(library_candidates());
    if (!*result)
        return std::unexpected(result->error());
    return &**result;
}

const Api& api() {
    const auto& result = cached();
    assert(result && *result && "load_api() must succeed before api() is used");
    return **result;
}

}  // namespace duskloom::gpu
