// Tides: bands of moonlit water rolling in, written the wgpu-shadertoy way: the host calls
// shader_main for every pixel and provides i_time and i_resolution.

fn swell(x: f32, depth: f32, t: f32) -> f32 {
    return 0.5 + 0.08 * sin(x * (3.0 + depth) + t * (0.4 + 0.2 * depth))
        + 0.04 * sin(x * (7.0 - depth) - t * 0.7) - depth * 0.32;
}

fn shader_main(frag_coord: vec2<f32>) -> vec4<f32> {
    let uv = frag_coord / i_resolution.xy;
    let t = i_time;
    // Night sky, brighter near the horizon.
    var colour = mix(vec3<f32>(0.10, 0.12, 0.24), vec3<f32>(0.01, 0.02, 0.07), uv.y);
    let moon = vec2<f32>(0.72, 0.8);
    let to_moon = (uv - moon) * vec2<f32>(i_resolution.x / i_resolution.y, 1.0);
    colour += vec3<f32>(0.9, 0.9, 0.8) * smoothstep(0.055, 0.05, length(to_moon));
    colour += vec3<f32>(0.2, 0.2, 0.25) * exp(-8.0 * length(to_moon));
    // Five layers of water, the nearest last and darkest.
    for (var layer = 0; layer < 5; layer++) {
        let depth = f32(layer) / 4.0;
        let top = swell(uv.x, depth, t) - 0.05;
        let water = mix(vec3<f32>(0.12, 0.2, 0.35), vec3<f32>(0.02, 0.04, 0.1), depth);
        let glint = 0.15 * smoothstep(0.1, 0.0, abs(uv.x - moon.x)) * (1.0 - depth);
        colour = mix(colour, water + glint, smoothstep(0.004, 0.0, uv.y - top));
    }
    return vec4<f32>(colour, 1.0);
}
