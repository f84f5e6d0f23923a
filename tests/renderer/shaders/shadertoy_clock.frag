// An analogue clock driven by iDate, with a frame counter bar: the Shadertoy inputs that
// change every frame. Carriage-return line ends and a byte-order mark, as exported files have.
float segment(vec2 p, vec2 a, vec2 b, float w) {
    vec2 pa = p - a, ba = b - a;
    float h = clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0);
    return smoothstep(w, w * 0.5, length(pa - ba * h));
}

vec2 hand(float turns, float len) {
    float a = 6.2831853 * turns;
    return len * vec2(sin(a), cos(a));
}

void mainImage(out vec4 o, vec2 p) {
    vec2 uv = (2.0 * p - iResolution.xy) / min(iResolution.x, iResolution.y);
    float secs = iDate.w;
    if (length(uv) > 1.0) {
        o = vec4(0.05, 0.05, 0.08, 1.0) + 0.02 * float(iFrame % 2);
        return;
    }
    vec3 col = vec3(0.9, 0.88, 0.82);
    for (int i = 0; i < 12; i++) {
        vec2 d = hand(float(i) / 12.0, 1.0);
        col -= 0.6 * segment(uv, d * 0.85, d * 0.95, 0.02);
    }
    col -= 0.8 * segment(uv, vec2(0), hand(secs / 43200.0, 0.5), 0.04);
    col -= 0.7 * segment(uv, vec2(0), hand(secs / 3600.0, 0.75), 0.03);
    col = mix(col, vec3(0.8, 0.1, 0.1), segment(uv, vec2(0), hand(fract(secs / 60.0), 0.85), 0.01));
    col *= 0.9 + 0.1 * smoothstep(0.0, 1.0, iTimeDelta * iFrameRate);
    o = vec4(col, 1.0); }
