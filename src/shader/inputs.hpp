// Completing an adapted shader with the inputs that shaders from the big public galleries
// read without declaring them: Shadertoy's (iTime, iResolution, ...) and glslsandbox's
// (surfacePosition, surfaceSize).
#pragma once

#include "error.hpp"
#include "shader/adapt.hpp"

namespace duskloom::shader {

struct CompletedGlsl {
    AdaptedGlsl shader;
    // The shader declares the ShadertoyInputs block (set 0, binding 1).
    bool shadertoy_inputs = false;
};

// Adds, after the prelude, declarations for the inputs `adapted` uses and does not define
// itself, and drops its own `uniform` declarations of them (which Vulkan GLSL rejects). A
// global the shader defines itself under such a name stays the shader's. Texture uniforms it
// declares but never reads are dropped. Fails, naming the input, when the shader reads a
// texture (iChannel0..3 or a sampler uniform). Line origins follow the text.
Result<CompletedGlsl> complete_inputs(AdaptedGlsl adapted);

// The error for a shader that reads the texture `name`.
Error texture_error(std::string_view name);

}  // namespace duskloom::shader
