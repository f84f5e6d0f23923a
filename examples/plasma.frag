// Dusk plasma: a few slow interfering sine fields mapped onto a soft violet-to-amber palette.
// Plain style: its own main(), gl_FragColor and gl_FragCoord, and the usual uniforms.
#ifdef GL_ES
precision mediump float;
#endif

uniform float time;
uniform vec2 resolution;

vec3 palette(float t) {
    vec3 base = vec3(0.34, 0.24, 0.38);
    vec3 amp = vec3(0.24, 0.17, 0.22);
    vec3 phase = vec3(0.00, 0.14, 0.42);
    return base + amp * cos(6.2831853 * (t + phase));
}

void main() {
    vec2 p = (gl_FragCoord.xy - 0.5 * resolution) / min(resolution.x, resolution.y);
    float t = time * 0.05;

    float v = sin(p.x * 3.0 + t * 1.7);
    v += sin((p.y * 2.4 - t) * 1.3);
    v += sin(2.1 * (p.x * sin(t * 0.5) + p.y * cos(t * 0.37)) + t);
    vec2 c = p + 0.6 * vec2(sin(t * 0.8), cos(t * 0.63));
    v += sin(sqrt(30.0 * dot(c, c) + 1.0) - t * 2.0);

    vec3 col = palette(v * 0.16 + t * 0.12);
    // a gentle vignette keeps the edges quiet
    col *= 1.0 - 0.3 * dot(p, p);
    gl_FragColor = vec4(col, 1.0);
}
