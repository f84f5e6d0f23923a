// A source set up on the GPU: its passes' programs and its images, uploaded once for every
// output.
#pragma once

#include <memory>
#include <vector>

#include "base/error.hpp"
#include "compiler/shader_program.hpp"
#include "renderer/gpu_scene.hpp"
#include "scene/source.hpp"

namespace duskloom::gpu {
struct GpuContext;
}

namespace duskloom::renderer {

// `programs` are the source's passes' programs, in the same order.
Result<std::shared_ptr<GpuScene>> assemble(const gpu::GpuContext& gpu, const scene::Source& source,
                                           std::vector<compiler::ShaderProgram> programs);

}  // namespace duskloom::renderer
