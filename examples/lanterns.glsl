// Lanterns: paper lanterns drifting up through a warm dusk, soft and out of focus.
// Shadertoy style: mainImage with iTime and iResolution.

float hash(float n) {
    return fract(sin(n * 91.3458) * 47453.5453);
}

// One soft disc of light: bright core, wide glow.
float glow(vec2 p, vec2 centre, float radius, float blur) {
    float d = length(p - centre);
    return smoothstep(radius + blur, radius - blur, d) + 0.25 * radius / (d + radius);
}

void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.xy;
    float aspect = iResolution.x / iResolution.y;
    vec2 p = vec2(uv.x * aspect, uv.y);

    // dusk: violet overhead, amber near the horizon
    vec3 col = mix(vec3(0.95, 0.55, 0.30), vec3(0.16, 0.10, 0.26), pow(uv.y, 0.7));
    col *= 0.85 + 0.15 * sin(uv.x * 3.0 + iTime * 0.05);

    // lanterns in three depths: far ones small, dim and slow
    for (int layer = 0; layer < 3; layer++) {
        float depth = 1.0 - float(layer) * 0.3;
        for (int i = 0; i < 7; i++) {
            float id = float(i) + float(layer) * 17.0;
            float speed = (0.015 + 0.02 * hash(id)) * depth;
            float rise = fract(hash(id + 3.0) + iTime * speed);
            vec2 centre = vec2(hash(id + 1.0) * aspect + 0.04 * sin(iTime * 0.3 + id),
                               rise * 1.4 - 0.2);
            float radius = (0.012 + 0.01 * hash(id + 5.0)) * (0.5 + depth);
            float flicker = 0.8 + 0.2 * sin(iTime * (2.0 + hash(id + 7.0) * 3.0) + id);
            float light = glow(p, centre, radius, radius * (1.6 - depth)) * flicker;
            vec3 tint = mix(vec3(1.0, 0.55, 0.2), vec3(1.0, 0.8, 0.45), hash(id + 9.0));
            col += tint * light * depth * 0.45 * smoothstep(1.2, 0.8, rise);
        }
    }

    // a dark treeline along the bottom
    float hills = 0.08 + 0.03 * sin(p.x * 4.0) + 0.015 * sin(p.x * 11.0 + 1.3);
    col = mix(col, vec3(0.05, 0.03, 0.07), smoothstep(hills + 0.004, hills - 0.004, uv.y));

    fragColor = vec4(col, 1.0);
}
