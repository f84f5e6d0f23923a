// The Wayland client from start to end: connect, set up the surfaces, then draw every surface
// once per frame callback until a handler asks to stop.
#pragma once

#include <cstdint>
#include <string>

#include "error.hpp"
#include "shader/shader.hpp"
#include "wayland/layer.hpp"

namespace duskloom::wayland {

// `output` is an output name, or "all" / "*" for every output; `fps` 0 draws at the
// compositor's pace. Returns success when a surface is closed or a surface or the GPU cannot be
// set up; an error when the connection fails.
Result<void> run(std::string output, shader::PreparedShader shader, std::uint32_t fps, Layer layer);

}  // namespace duskloom::wayland
