// The Wayland client from start to end: connect, set up the surfaces, then draw every surface
// once per frame callback until a handler asks to stop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/error.hpp"
#include "base/layer.hpp"
#include "scene/source.hpp"

namespace duskloom::wayland {

// Where the shader is read again from while it runs: its file (none: never) and a signalfd of
// SIGHUP (-1: none).
struct Reloading {
    std::filesystem::path shader_file;
    int signal_fd = -1;
};

// `output` is an output name, or "all" / "*" for every output; `fps` 0 draws at the
// compositor's pace; `render_scale`, in (0, 1], is the fraction of each output's pixel size that
// frames are drawn at. Returns success when the named output's surface is closed or `stop_fd`
// (if not -1) becomes readable; an error when the connection fails or the GPU, the shader or a
// surface cannot be set up. Once drawing, a changed shader that does not load is logged and the
// one before goes on.
Result<void> run(std::string output, scene::Source source, std::uint32_t fps, Layer layer,
                 int stop_fd = -1, double render_scale = 1.0, Reloading reloading = {});

}  // namespace duskloom::wayland
