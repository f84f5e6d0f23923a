// The GPU side of a source: its passes' programs and its pictures, uploaded once for every
// output.
#pragma once

#include <memory>
#include <vector>

#include "base/error.hpp"
#include "compiler/shader_program.hpp"
#include "renderer/scene.hpp"
#include "scene/source.hpp"

namespace duskloom::renderer {

struct GpuContext;

// `programs` are the source's passes' programs, in the same order.
Result<std::shared_ptr<Scene>> assemble(const GpuContext& gpu, const scene::Source& source,
                                        std::vector<ShaderProgram> programs);

}  // namespace duskloom::renderer
