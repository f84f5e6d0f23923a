// Lattice: a slowly turning grid of glowing rings, written the way WgShadertoy takes WGSL: the
// host calls main_image for every pixel and provides the structure u (time, resolution, cursor).

fn ring(p: vec2<f32>, radius: f32) -> f32 {
    return smoothstep(0.04, 0.0, abs(length(p) - radius));
}

fn main_image(frag_color: vec4<f32>, frag_coord: vec2<f32>) -> vec4<f32> {
    let uv = (frag_coord - 0.5 * u.resolution) / u.resolution.y;
    let t = u.time * 0.15;
    let turn = mat2x2<f32>(cos(t), sin(t), -sin(t), cos(t));
    let p = turn * uv * 5.0;
    let cell = floor(p);
    let local = fract(p) - 0.5;
    let phase = sin(dot(cell, vec2<f32>(1.7, 2.3)) + u.time * 0.8);
    let glow = ring(local, 0.25 + 0.12 * phase);
    let hue = vec3<f32>(0.3, 0.5, 0.9) + 0.35 * cos(vec3<f32>(0.0, 2.0, 4.0) + cell.x * 0.6 + t);
    let background = vec3<f32>(0.02, 0.02, 0.05) + 0.05 * (1.0 - length(uv));
    return vec4<f32>(background + glow * hue * 0.8, 1.0);
}
