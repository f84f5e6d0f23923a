// The benchmark's plasma (bench/plasma.frag) drawn into a buffer pass.
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 p = fragCoord / iResolution.y * 4.0;
    float t = iTime * 0.6;
    float v = sin(p.x + t);
    v += sin((p.y + t) * 0.5);
    v += sin((p.x + p.y + t) * 0.5);
    vec2 c = p + vec2(sin(t / 3.0), cos(t / 2.0)) * 2.0;
    v += sin(sqrt(dot(c, c) + 1.0) + t);
    v *= 0.5;
    vec3 col = 0.5 + 0.5 * cos(3.14159 * v + vec3(0.0, 2.1, 4.2));
    fragColor = vec4(col, 1.0);
}
