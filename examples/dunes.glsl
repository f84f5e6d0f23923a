// Dunes: layers of sand under a sky that follows the local time of day.
// Shadertoy style: mainImage with iTime, iResolution and iDate (seconds since midnight in .w).

// A dune ridge: a few sines, sharper on the lee side.
float ridge(float x, float phase) {
    float h = 0.5 * sin(x * 1.7 + phase) + 0.25 * sin(x * 3.9 + phase * 2.3) +
              0.12 * sin(x * 8.1 + phase * 4.1);
    return h * h * sign(h);
}

void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.xy;
    float aspect = iResolution.x / iResolution.y;

    // the hour decides the light: 0 at midnight, 1 at noon
    float hour = iDate.w / 3600.0;
    float day = 0.5 - 0.5 * cos(hour / 24.0 * 6.2831853);
    vec3 zenith = mix(vec3(0.03, 0.05, 0.13), vec3(0.25, 0.45, 0.80), day);
    vec3 horizon = mix(vec3(0.16, 0.14, 0.26), vec3(0.98, 0.72, 0.45), day);
    vec3 col = mix(horizon, zenith, pow(uv.y, 0.6));

    // the sun (or moon) crossing slowly
    vec2 sun = vec2(fract(iTime * 0.002 + 0.3) * aspect, 0.55 + 0.25 * day);
    float d = length(vec2(uv.x * aspect, uv.y) - sun);
    col += mix(vec3(0.8, 0.85, 1.0), vec3(1.0, 0.85, 0.6), day) *
           (smoothstep(0.05, 0.045, d) + 0.08 / (1.0 + d * 30.0));

    // five layers from far to near, each drifting a little faster
    for (int i = 0; i < 5; i++) {
        float fi = float(i);
        float near = fi / 4.0;
        float x = uv.x * aspect * (1.0 + near) + iTime * 0.01 * (1.0 + 3.0 * near);
        float top = 0.45 - 0.085 * fi + 0.09 * ridge(x, fi * 7.0);
        // lit on the crest, shaded below it
        float below = clamp((top - uv.y) * 6.0, 0.0, 1.0);
        vec3 sand = mix(vec3(0.93, 0.68, 0.42), vec3(0.55, 0.30, 0.18), near);
        sand *= mix(1.0, 0.75, below);
        sand *= mix(vec3(0.35, 0.4, 0.6), vec3(1.0), day);
        // haze on the far layers
        sand = mix(sand, horizon, 0.55 * (1.0 - near));
        col = mix(col, sand, smoothstep(top + 0.002, top - 0.002, uv.y));
    }

    fragColor = vec4(col, 1.0);
}
