#include "shader/wgsl.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "shader/shadertoy_inputs.hpp"

namespace duskloom::shader {
namespace {

bool in_name(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether `word` stands in the text as a whole word.
bool has_word(std::string_view text, std::string_view word) {
    for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool starts = at == 0 || !in_name(text[at - 1]);
        const auto end = at + word.size();
        if (starts && (end == text.size() || !in_name(text[end])))
            return true;
    }
    return false;
}

// The Shadertoy inputs block as WGSL lays it out (the offsets of shadertoy_inputs.hpp), the
// program's own block, and the values the host gives, filled at the start of each pixel.
constexpr std::string_view completion = R"(

// --- given by duskloom ---
struct DuskloomUniforms {
    time: f32,
    pad: f32,
    resolution: vec2<f32>,
    mouse: vec2<f32>,
};
struct DuskloomShadertoyInputs {
    resolution: vec3<f32>,
    time: f32,
    mouse: vec4<f32>,
    date: vec4<f32>,
    time_delta: f32,
    frame_rate: f32,
    frame: i32,
    sample_rate: f32,
    channel_time: array<vec4<f32>, 4>,
    channel_resolution: array<vec4<f32>, 10>,
};
@group(0) @binding(0) var<uniform> duskloom_uniforms: DuskloomUniforms;
@group(0) @binding(1) var<uniform> duskloom_inputs: DuskloomShadertoyInputs;
var<private> i_time: f32;
var<private> i_time_delta: f32;
var<private> i_frame: u32;
var<private> i_framerate: f32;
var<private> i_frame_rate: f32;
var<private> i_resolution: vec3<f32>;
var<private> i_mouse: vec4<f32>;
var<private> i_date: vec4<f32>;
var<private> i_channel_resolution: array<vec4<f32>, 4>;
{channels}
@fragment
fn duskloom_main(@builtin(position) duskloom_position: vec4<f32>) -> @location(0) vec4<f32> {
    i_time = duskloom_inputs.time + duskloom_uniforms.pad * 0.0;
    i_time_delta = duskloom_inputs.time_delta;
    i_frame = u32(max(duskloom_inputs.frame, 0));
    i_framerate = duskloom_inputs.frame_rate;
    i_frame_rate = duskloom_inputs.frame_rate;
    i_resolution = duskloom_inputs.resolution;
    i_mouse = duskloom_inputs.mouse;
    i_date = duskloom_inputs.date;
    for (var c = 0; c < 4; c++) {
        i_channel_resolution[c] = duskloom_inputs.channel_resolution[c];
    }
    let frag_coord = {frag_coord};
    return shader_main(frag_coord);
}
)";

}  // namespace

bool is_shader_main_style(std::string_view wgsl) {
    return has_word(wgsl, "shader_main") && !wgsl.contains("@fragment");
}

PreparedShader::Wgsl complete_shader_main(PreparedShader::Wgsl shader, bool texture_reads) {
    std::string channels;
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        const auto texture = fmt::format("i_channel{}", channel);
        const auto sampler = fmt::format("sampler{}", channel);
        if (!has_word(shader.text, texture) && !has_word(shader.text, sampler))
            continue;
        shader.channels |= 1u << channel;
        channels += fmt::format(
            "@group(0) @binding({}) var {}: texture_2d<f32>;\n@group(0) @binding({}) var {}: "
            "sampler;\n",
            channel_binding(channel), texture, channel_binding(channel) + 1, sampler);
    }
    std::string tail(completion);
    tail.replace(tail.find("{channels}"), 10, channels);
    const std::string_view frag_coord =
        texture_reads ? "duskloom_position.xy"
                      : "vec2<f32>(duskloom_position.x, i_resolution.y - duskloom_position.y)";
    tail.replace(tail.find("{frag_coord}"), 12, frag_coord);
    shader.text += tail;
    shader.shadertoy_inputs = true;
    return shader;
}

}  // namespace duskloom::shader
