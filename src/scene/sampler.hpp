// How a channel reads its image or pass output: filtering and wrapping, in the program's own
// terms. The renderer turns this into the GPU's sampler.
#pragma once

#include <compare>

namespace duskloom::scene {

enum class Filter { Nearest, Linear };
enum class Wrap { Repeat, ClampToEdge, MirrorRepeat };

struct Sampler {
    Filter magnify = Filter::Linear;
    Filter minify = Filter::Linear;
    // Between mip levels; without mip levels the base level alone is read.
    Filter between_levels = Filter::Linear;
    bool mipmaps = false;
    Wrap wrap = Wrap::Repeat;

    auto operator<=>(const Sampler&) const = default;
};

// Texel for texel, never repeated: how pass outputs read as a previous frame, the keyboard and
// the images of WgShadertoy files are read.
inline constexpr Sampler exact_sampler{.magnify = Filter::Nearest,
                                       .minify = Filter::Nearest,
                                       .between_levels = Filter::Nearest,
                                       .mipmaps = false,
                                       .wrap = Wrap::ClampToEdge};

}  // namespace duskloom::scene
