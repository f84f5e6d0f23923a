// The GPU side of a source: its passes' programs and its pictures, uploaded once for every
// output.
#pragma once

#include <memory>
#include <vector>

#include "base/error.hpp"
#include "compiler/shader_program.hpp"
#include "renderer/scene.hpp"
#include "scene/source.hpp"

namespace duskloom::gpu {
struct GpuContext;
}

namespace duskloom::renderer {}

namespace duskloom::scene {

// `programs` are the source's passes' programs, in the same order.
Result<std::shared_ptr<renderer::Scene>> assemble(const gpu::GpuContext& gpu, const Source& source,
                                                  std::vector<compiler::ShaderProgram> programs);

}  // namespace duskloom::scene
