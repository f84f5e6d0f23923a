// A ring of light around a dusk moon that follows the sound the desktop plays: the bars are the
// spectrum (low notes at the bottom, high ones at the top), the thin line around the moon is the
// waveform, and the moon swells with the bass. In silence the bars breathe slowly on their own.
//
// The sound file named here is not played: a sound input reads what the desktop plays (or, with
// DUSKLOOM_AUDIO=input, what the microphone hears). Any sound file name does.
#iChannel0 "file://music.mp3"

const float PI = 3.14159265;
const float BARS = 72.0;

float spectrum(float x) { return texture(iChannel0, vec2(x, 0.25)).x; }
float waveform(float x) { return texture(iChannel0, vec2(x, 0.75)).x; }

vec3 dusk(float k) {
    // From violet through rose to amber.
    return 0.55 + 0.45 * cos(2.0 * PI * (k * 0.6 + vec3(0.62, 0.78, 0.95)));
}

void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = (fragCoord - 0.5 * iResolution.xy) / iResolution.y;
    float radius = length(uv);
    // 0 at the bottom, 0.5 at the top, on both sides.
    float around = atan(uv.x, -uv.y) / (2.0 * PI);
    float side = abs(around) * 2.0;

    float bass = spectrum(0.01) * 0.6 + spectrum(0.03) * 0.4;
    float moon = 0.17 + 0.025 * bass;

    // The sky: a deep gradient and a glow around the moon.
    vec3 colour = mix(vec3(0.05, 0.03, 0.10), vec3(0.14, 0.06, 0.16), uv.y + 0.5);
    colour += vec3(0.45, 0.22, 0.30) * exp(-radius * 5.0) * (0.6 + 0.6 * bass);

    // The bars, each a band of the spectrum from the lowest notes up, as loud as it is; in
    // silence a slow swell runs around the ring.
    float sector = side * BARS * 0.5;
    float bar = floor(sector);
    float across = fract(sector);
    float band = (bar + 0.5) / (BARS * 0.5);
    float level = spectrum(0.005 + band * band * 0.45);
    float breath = 0.025 + 0.02 * (0.5 + 0.5 * sin(iTime * 0.8 - bar * 0.35)) *
                               (0.6 + 0.4 * sin(iTime * 0.23 + bar * 0.11));
    float height = max(level * level * 0.32, breath);
    float inner = moon + 0.045;
    float edge = 1.5 / iResolution.y;
    float in_bar = smoothstep(0.15, 0.15 + 0.08, across) * smoothstep(0.85, 0.85 - 0.08, across);
    float in_length = smoothstep(inner - edge, inner + edge, radius) *
                      smoothstep(inner + height + edge, inner + height - edge, radius);
    vec3 bar_colour = dusk(band + 0.08 * sin(iTime * 0.1)) * (0.7 + 0.6 * level);
    colour = mix(colour, bar_colour, in_bar * in_length);
    // A faint reflection of each bar's tip.
    colour += bar_colour * in_bar * 0.25 *
              exp(-abs(radius - inner - height) * 90.0) * step(inner, radius);

    // The waveform as a thin line between the moon and the bars.
    float wave = (waveform(fract(around + 0.5)) - 0.5) * 0.06;
    float line = exp(-abs(radius - (moon + 0.022 + wave)) * 700.0);
    colour += vec3(0.9, 0.75, 0.85) * line * 0.55;

    // The moon, softly lit from above.
    float disc = smoothstep(moon + edge, moon - edge, radius);
    vec3 moon_colour = mix(vec3(0.95, 0.82, 0.70), vec3(1.0, 0.93, 0.85), uv.y / moon * 0.5 + 0.5);
    colour = mix(colour, moon_colour * (0.85 + 0.3 * bass), disc);

    fragColor = vec4(colour, 1.0);
}
