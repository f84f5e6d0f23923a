// Aurora: pale green and violet curtains drifting over a deep night sky with a few faint stars.
// Entry-function style: only mainImage, which receives the pixel coordinate from the bottom left.

float hash(vec2 p) {
    return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);
}

float noise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 s = f * f * (3.0 - 2.0 * f);
    float a = hash(i);
    float b = hash(i + vec2(1.0, 0.0));
    float c = hash(i + vec2(0.0, 1.0));
    float d = hash(i + vec2(1.0, 1.0));
    return mix(mix(a, b, s.x), mix(c, d, s.x), s.y);
}

float fbm(vec2 p) {
    float sum = 0.0;
    float amp = 0.5;
    for (int i = 0; i < 4; i++) {
        sum += amp * noise(p);
        p = p * 2.03 + vec2(1.7, 9.2);
        amp *= 0.5;
    }
    return sum;
}

void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / resolution;
    float aspect = resolution.x / resolution.y;
    float t = time * 0.05;

    // night sky, a little lighter towards the horizon
    vec3 col = mix(vec3(0.03, 0.06, 0.12), vec3(0.005, 0.01, 0.04), uv.y);

    // three curtains, each a wavy line with a glow that fades upwards and soft vertical rays
    for (int i = 0; i < 3; i++) {
        float fi = float(i);
        float x = uv.x * aspect;
        float line = 0.45 + 0.12 * fi + 0.15 * (fbm(vec2(x * 0.9 + fi * 3.1, t + fi)) - 0.5);
        float d = uv.y - line;
        float glow = d > 0.0 ? exp(-d * (9.0 - 2.0 * fi)) : exp(d * 60.0);
        float rays = 0.55 + 0.45 * noise(vec2(x * 18.0 + fi * 7.0, t * 4.0 + fi));
        vec3 tint = mix(vec3(0.15, 0.85, 0.55), vec3(0.55, 0.35, 0.85), fi * 0.5);
        col += tint * glow * rays * (0.42 - 0.09 * fi);
    }

    // sparse stars that twinkle slowly
    vec2 cell = floor(fragCoord / 3.0);
    float star = step(0.9985, hash(cell));
    col += star * (0.45 + 0.35 * sin(time * 0.7 + hash(cell + 3.0) * 6.28)) * uv.y;

    fragColor = vec4(col, 1.0);
}
