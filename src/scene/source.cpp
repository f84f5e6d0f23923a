#include "scene/source.hpp"

#include <utility>

#include <fmt/format.h>

#include "image/image.hpp"
#include "shader/load.hpp"

namespace duskloom::scene {

renderer::SamplerSettings noise_sampler() {
    return renderer::SamplerSettings{
        .magnify = WGPUFilterMode_Linear,
        .minify = WGPUFilterMode_Linear,
        .between_levels = WGPUMipmapFilterMode_Linear,
        .mipmaps = true,
        .wrap = WGPUAddressMode_Repeat,
    };
}

std::shared_ptr<const image::Image> noise_picture() {
    static const auto noise = std::make_shared<const image::Image>(image::noise_texture());
    return noise;
}

Source single_pass(shader::PreparedShader shader) {
    Source source;
    SourcePass pass;
    pass.name = "Image";
    if (auto* glsl = std::get_if<shader::PreparedShader::Glsl>(&shader.value)) {
        const auto& interface = glsl->interface;
        for (std::uint32_t channel = 0; channel < shader::max_channels; ++channel) {
            if ((interface.channels & (1u << channel)) == 0)
                continue;
            if (interface.backbuffer && channel == shader::backbuffer_channel) {
                // glslsandbox's previous frame: texel for texel, never repeated.
                pass.channels[channel].source = PassReference{
                    .pass = 0,
                    .sampler = {.magnify = WGPUFilterMode_Nearest,
                                .minify = WGPUFilterMode_Nearest,
                                .between_levels = WGPUMipmapFilterMode_Nearest,
                                .mipmaps = false,
                                .wrap = WGPUAddressMode_ClampToEdge},
                };
                continue;
            }
            pass.channels[channel].source = Picture{noise_picture(), noise_sampler()};
            source.warnings.push_back(fmt::format(
                "{}: iChannel{} has no source, so it reads the built-in noise; a line such as "
                "#iChannel{} \"file://picture.png\" in the shader names one",
                glsl->file_name, channel, channel));
        }
        if (interface.backbuffer)
            *glsl = shader::for_texture_reads(std::move(*glsl));
    }
    pass.shader = std::make_shared<const shader::PreparedShader>(std::move(shader));
    source.passes.push_back(std::move(pass));
    return source;
}

Result<Source> load(const std::filesystem::path& path) {
    auto shader = shader::load(path);
    if (!shader)
        return std::unexpected(std::move(shader.error()));
    return single_pass(std::move(*shader));
}

}  // namespace duskloom::scene
