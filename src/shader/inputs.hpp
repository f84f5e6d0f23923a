// Completing an adapted shader for what shaders from the big public galleries expect: the
// inputs they read without declaring them, Shadertoy's (iTime, iResolution, ...) and
// glslsandbox's (surfacePosition, surfaceSize), and the GLSL ES they are written in.
#pragma once

#include "base/error.hpp"
#include "shader/adapt.hpp"
#include "shader/shader.hpp"

namespace duskloom::shader {

struct CompletedGlsl {
    AdaptedGlsl shader;
    // What the completed text declares for the program to provide.
    Interface interface = {};
};

// Completes the adapted shader (line origins follow every change):
// - declarations, after the prelude, for the inputs it uses and does not define itself; its
//   own `uniform` declarations of them (which Vulkan GLSL rejects) go. A global it defines
//   itself under such a name stays its own;
// - the lines the entry style dropped as prototypes come back, but for those of mainImage;
// - the prelude's time, resolution and mouse move aside (duskloom_time, ...) when the shader
//   has globals or functions of those names;
// - GLSL ES names that GLSL 450 takes get macros (see es_aliases); a "#version" of its own,
//   varyings nothing reads and texture uniforms nothing reads go;
// - a global `const` whose initializer glslang cannot fold loses its `const` (see
//   unfoldable_constants).
// Fails, naming the input, when the shader reads a texture (iChannel0..3 or a sampler
// uniform).
// Each channel read is declared as `channel_types` says.
Result<CompletedGlsl> complete_inputs(AdaptedGlsl adapted, const ChannelTypes& channel_types = {});

// The error for a shader that reads the texture `name`.
Error texture_error(std::string_view name);

}  // namespace duskloom::shader
