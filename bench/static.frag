// A shader that does not animate: the plasma of plasma.frag frozen at one moment, the same
// arithmetic per pixel, and no time uniform anywhere. Its picture changes only with the size.
uniform vec2 resolution;

void main() {
    vec2 p = gl_FragCoord.xy / resolution.y * 4.0;
    float t = 2.7;
    float v = sin(p.x + t);
    v += sin((p.y + t) * 0.5);
    v += sin((p.x + p.y + t) * 0.5);
    vec2 c = p + vec2(sin(t / 3.0), cos(t / 2.0)) * 2.0;
    v += sin(sqrt(dot(c, c) + 1.0) + t);
    v *= 0.5;
    vec3 col = 0.5 + 0.5 * cos(3.14159 * v + vec3(0.0, 2.1, 4.2));
    gl_FragColor = vec4(col, 1.0);
}
