// Rain on a pond at dusk: the surface from ripples.glsl, lit by a low evening sky. Run this
// file; it names the buffer pass it reads.
#iChannel0 "file://ripples.glsl"

void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.xy;
    vec2 e = 1.0 / iResolution.xy;
    float left = texture(iChannel0, uv - vec2(e.x, 0.0)).r;
    float right = texture(iChannel0, uv + vec2(e.x, 0.0)).r;
    float down = texture(iChannel0, uv - vec2(0.0, e.y)).r;
    float up = texture(iChannel0, uv + vec2(0.0, e.y)).r;
    vec3 normal = normalize(vec3(left - right, down - up, 0.35));

    // The sky it mirrors, bent by the slope of the water.
    float sky = clamp(uv.y + normal.y * 0.25, 0.0, 1.0);
    vec3 water = mix(vec3(0.04, 0.06, 0.15), vec3(0.58, 0.33, 0.40), sky * sky);
    float glint = pow(max(dot(normal, normalize(vec3(-0.3, 0.5, 1.0))), 0.0), 60.0);
    fragColor = vec4(water + glint * vec3(1.0, 0.8, 0.6), 1.0);
}
