// Aurora: pale green and violet curtains drifting over hills under a deep night sky.
// Entry-function style: only mainImage, which receives the pixel coordinate from the bottom left.

float hash1(float n) {
    return fract(sin(n * 12.9898) * 43758.5453);
}

float hash2(vec2 p) {
    return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);
}

// Smooth value noise along one axis: cheap enough to call a few times per pixel.
float noise1(float x) {
    float i = floor(x);
    float f = fract(x);
    f = f * f * (3.0 - 2.0 * f);
    return mix(hash1(i), hash1(i + 1.0), f);
}

void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / resolution;
    float x = uv.x * resolution.x / resolution.y;
    float t = time * 0.06;

    // night sky, a little lighter towards the horizon
    vec3 col = mix(vec3(0.03, 0.06, 0.11), vec3(0.005, 0.01, 0.035), uv.y);

    // sparse stars that twinkle slowly, fading out near the horizon
    vec2 cell = floor(fragCoord / 2.0);
    float star = step(0.9975, hash2(cell));
    col += star * (0.35 + 0.3 * sin(time * 0.8 + hash2(cell + 7.0) * 6.2831)) *
           smoothstep(0.25, 0.6, uv.y);

    // three curtains: a wavy lower edge, a glow that fades upwards, soft vertical rays
    for (int i = 0; i < 3; i++) {
        float fi = float(i);
        float edge = 0.40 + 0.12 * fi
            + 0.05 * sin(x * 1.3 + t * 1.1 + fi * 2.0)
            + 0.03 * sin(x * 3.1 - t * 0.7 + fi * 5.0)
            + 0.04 * (noise1(x * 2.0 + t + fi * 10.0) - 0.5);
        float d = uv.y - edge;
        float glow = d > 0.0 ? exp(-d * (6.0 + 2.0 * fi)) : exp(d * 45.0);
        float rays = 0.45 + 0.55 * noise1(x * 24.0 + fi * 31.0 + t * 3.0);
        rays *= 0.7 + 0.3 * noise1(x * 6.0 - t * 2.0 + fi * 3.0);
        float breathe = 0.65 + 0.35 * sin(t * 2.0 + fi * 1.7 + x * 0.6);
        vec3 tint = mix(vec3(0.20, 0.95, 0.60), vec3(0.62, 0.40, 0.95), fi * 0.5);
        col += tint * glow * rays * breathe * (0.42 - 0.1 * fi);
    }

    // dark hills in front
    float hills = 0.13 + 0.04 * sin(x * 2.3 + 1.0) + 0.02 * sin(x * 5.7 + 0.4);
    col = mix(col, vec3(0.01, 0.015, 0.025), smoothstep(hills + 0.003, hills - 0.003, uv.y));

    fragColor = vec4(col, 1.0);
}
