// The pond's surface, one height per texel: this frame's in red, the last frame's in green.
// Each frame the wave equation carries the heights on, a little damped, and now and then a
// raindrop falls somewhere new. It reads its own last frame.
#iChannel0 "self"
#iChannel0::MinFilter "Nearest"
#iChannel0::MagFilter "Nearest"
#iChannel0::WrapMode "Clamp"

float hash(vec2 p) {
    return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);
}

float height(ivec2 p) {
    return texelFetch(iChannel0, clamp(p, ivec2(0), ivec2(iResolution.xy) - 1), 0).r;
}

void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    ivec2 p = ivec2(fragCoord);
    vec2 here = texelFetch(iChannel0, p, 0).rg;
    float around = height(p + ivec2(1, 0)) + height(p - ivec2(1, 0)) +
                   height(p + ivec2(0, 1)) + height(p - ivec2(0, 1));
    float next = (around * 0.5 - here.g) * 0.985;

    // A drop every third of a second or so, in a place of its own.
    int drop = iFrame / 20;
    vec2 at = vec2(hash(vec2(float(drop), 1.7)), hash(vec2(float(drop), 9.2))) * iResolution.xy;
    if (iFrame % 20 == 0 && length(fragCoord - at) < 4.0)
        next = 2.0;
    fragColor = vec4(next, here.r, 0.0, 1.0);
}
