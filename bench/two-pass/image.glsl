// Shows the buffer's plasma texel for texel: the cost of a second pass and of reading a
// float picture.
#iChannel0 "file://buffer.glsl"
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    fragColor = texelFetch(iChannel0, ivec2(fragCoord), 0);
}
