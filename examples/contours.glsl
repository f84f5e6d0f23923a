// Contours: the height lines of slowly shifting terrain, like a map that breathes.
// Shadertoy style: mainImage with iTime and iResolution.

float hash(vec2 p) {
    return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);
}

float noise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), f.x),
               mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), f.x), f.y);
}

// Three octaves are enough for gentle hills.
float height(vec2 p, float t) {
    float h = noise(p + vec2(t, 0.3 * t));
    h += 0.5 * noise(p * 2.1 - vec2(0.7 * t, t));
    h += 0.25 * noise(p * 4.3 + t);
    return h / 1.75;
}

void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 p = fragCoord / iResolution.y * 3.0;
    float t = iTime * 0.03;
    float h = height(p, t);

    // colour by height: deep teal valleys, sand ridges
    vec3 low = vec3(0.05, 0.18, 0.22);
    vec3 high = vec3(0.85, 0.72, 0.52);
    vec3 col = mix(low, high, smoothstep(0.2, 0.85, h));

    // lines every 0.05 of height, a thicker one every fifth; width from the pixel footprint
    float bands = h * 20.0;
    float width = fwidth(bands);
    float line = 1.0 - smoothstep(0.0, width * 1.2, abs(fract(bands + 0.5) - 0.5));
    float major = 1.0 - smoothstep(0.0, width * 2.0, abs(fract(bands / 5.0 + 0.5) - 0.5) * 5.0);
    col = mix(col, vec3(0.1, 0.08, 0.06), 0.35 * line + 0.35 * major);

    // a light from the upper left on the slopes
    const float e = 0.01;
    vec2 slope = vec2(height(p + vec2(e, 0.0), t) - h, height(p + vec2(0.0, e), t) - h) / e;
    col *= 0.75 + 0.45 * dot(normalize(vec3(-slope, 2.0)), normalize(vec3(-0.5, 0.6, 0.6)));

    fragColor = vec4(col, 1.0);
}
