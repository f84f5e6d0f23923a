// Reads the sound: the spectrum and the waveform in bands over the output.
#iChannel0 "file://music.mp3"
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.xy;
    float spectrum = texture(iChannel0, vec2(uv.x, 0.25)).x;
    float wave = texture(iChannel0, vec2(uv.x, 0.75)).x;
    fragColor = vec4(spectrum, wave, 0.5 + 0.5 * sin(iTime), 1.0);
}
