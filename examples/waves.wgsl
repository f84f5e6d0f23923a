// Tides: layered waves of warm and cool light rolling slowly across a twilight gradient.
// WGSL: declares the uniform block itself; uv runs from (0, 0) bottom left to (1, 1) top right.

struct Uniforms {
    time: f32,
    _pad: f32,
    resolution: vec2<f32>,
    mouse: vec2<f32>,
};

@group(0) @binding(0) var<uniform> u: Uniforms;

@fragment
fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let aspect = u.resolution.x / max(u.resolution.y, 1.0);
    let x = uv.x * aspect;
    let t = u.time * 0.15;

    var col = mix(vec3<f32>(0.16, 0.10, 0.22), vec3<f32>(0.03, 0.06, 0.15), uv.y);

    for (var i = 0; i < 5; i = i + 1) {
        let fi = f32(i);
        let crest = 0.78 - 0.14 * fi
            + 0.045 * sin(x * (1.1 + 0.35 * fi) + t * (1.0 + 0.25 * fi) + fi * 1.9)
            + 0.02 * sin(x * (2.9 - 0.3 * fi) - t * 1.4 + fi * 0.7);
        let tint = mix(vec3<f32>(0.92, 0.52, 0.42), vec3<f32>(0.22, 0.38, 0.78), fi / 4.0);
        // each wave covers what lies behind it, slightly more opaque towards the front
        let body = smoothstep(crest + 0.004, crest - 0.004, uv.y);
        let shade = tint * (0.36 + 0.06 * fi) * (0.75 + 0.25 * (crest - uv.y) * 4.0);
        col = mix(col, shade, body * (0.55 + 0.08 * fi));
        // a soft rim of light along the crest
        col = col + tint * 0.14 * exp(-abs(uv.y - crest) * 90.0);
    }

    return vec4<f32>(col, 1.0);
}
