// Red follows uv.x and green uv.y; blue is zero. The uniform block is declared and read, as the
// program's WGSL interface has it.
struct Uniforms {
    time: f32,
    _pad: f32,
    resolution: vec2<f32>,
    mouse: vec2<f32>,
};

@group(0) @binding(0) var<uniform> u: Uniforms;

@fragment
fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    // Touch the uniforms so that the binding stays part of the interface.
    let keep = u.time * 0.0;
    return vec4<f32>(uv.x + keep, uv.y, 0.0, 1.0);
}
