// Glass tiles in the colours of palette.png (written by make_palette.py), each tile slowly
// taking the colour of the next palette entry, with thin dark leading between them.
#iChannel0 "file://palette.png"
#iChannel0::MinFilter "Nearest"
#iChannel0::MagFilter "Nearest"

float hash(vec2 p) {
    return fract(sin(dot(p, vec2(41.3, 289.1))) * 15731.743);
}

vec3 palette(float index) {
    float i = mod(floor(index), 16.0);
    return texture(iChannel0, (vec2(mod(i, 4.0), floor(i / 4.0)) + 0.5) / 4.0).rgb;
}

void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.y * 9.0;
    vec2 cell = floor(uv);
    vec2 inside = fract(uv);
    float phase = hash(cell) * 16.0 + iTime * 0.15;
    vec3 glass = mix(palette(phase), palette(phase + 1.0), smoothstep(0.0, 1.0, fract(phase)));
    float edge = min(min(inside.x, 1.0 - inside.x), min(inside.y, 1.0 - inside.y));
    float light = 0.75 + 0.25 * sin(iTime * 0.3 + cell.x * 0.7 + cell.y * 0.4);
    fragColor = vec4(glass * light * smoothstep(0.02, 0.06, edge), 1.0);
}
