// Code-golf style: the whole entry function on one line, parameters without "in",
// a bare return, and a global the shader reads from the Shadertoy inputs.
float T = 0.0;
void mainImage(out vec4 O, vec2 u) { vec2 R = iResolution.xy, p = (u + u - R) / R.y; T = iTime; O = vec4(0); if (length(p) > 1.5) return; for (float i = 0.; i < 9.; i++) O += .02 / abs(length(p) - i * .12 - .1 * sin(T + i)) * (1. + cos(i + T + vec4(0, 2, 4, 0))); }
