// Soft-shadowed blobs over a checker floor, raymarched.
// Written in the style of the Shadertoy gallery: mainImage, iTime, iResolution, iMouse.

#define MAX_STEPS 96
#define MAX_DIST 40.0
#define SURF_DIST 0.001
#define PI 3.14159265

float sdSphere(vec3 p, float r);
mat2 rot(float a);

float smin(float a, float b, float k)
{
    float h = clamp(0.5 + 0.5 * (b - a) / k, 0.0, 1.0);
    return mix(b, a, h) - k * h * (1.0 - h);
}

float sdSphere(vec3 p, float r) { return length(p) - r; }

mat2 rot(float a) { float s = sin(a), c = cos(a); return mat2(c, -s, s, c); }

float map(vec3 p)
{
    float d = p.y + 1.0;
    for (int i = 0; i < 4; i++) {
        float fi = float(i);
        vec3 q = p - vec3(sin(iTime * 0.7 + fi * 1.7) * 1.5,
                          0.2 * sin(iTime * 1.3 + fi),
                          cos(iTime * 0.5 + fi * 2.3) * 1.5);
        d = smin(d, sdSphere(q, 0.45 + 0.1 * fi), 0.4);
    }
    return d;
}

vec3 calcNormal(in vec3 p)
{
    const vec2 e = vec2(0.0005, 0.0);
    return normalize(vec3(map(p + e.xyy) - map(p - e.xyy),
                          map(p + e.yxy) - map(p - e.yxy),
                          map(p + e.yyx) - map(p - e.yyx)));
}

float shadow(vec3 ro, vec3 rd, float k)
{
    float res = 1.0, t = 0.02;
    for (int i = 0; i < 32; i++) {
        float h = map(ro + rd * t);
        if (h < 0.0005) return 0.0;
        res = min(res, k * h / t);
        t += clamp(h, 0.02, 0.3);
        if (t > 8.0) break;
    }
    return clamp(res, 0.0, 1.0);
}

void mainImage( out vec4 fragColor, in vec2 fragCoord )
{
    vec2 uv = (fragCoord - 0.5 * iResolution.xy) / iResolution.y;
    vec2 m = iMouse.xy / iResolution.xy;

    vec3 ro = vec3(0.0, 1.0, -5.0);
    ro.xz *= rot(iTime * 0.1 + m.x * 2.0 * PI);
    vec3 ta = vec3(0.0);
    vec3 ww = normalize(ta - ro);
    vec3 uu = normalize(cross(ww, vec3(0.0, 1.0, 0.0)));
    vec3 vv = cross(uu, ww);
    vec3 rd = normalize(uv.x * uu + uv.y * vv + 1.6 * ww);

    float t = 0.0;
    for (int i = 0; i < MAX_STEPS; i++) {
        float d = map(ro + rd * t);
        if (d < SURF_DIST || t > MAX_DIST) break;
        t += d;
    }

    vec3 col = vec3(0.55, 0.7, 0.9) - rd.y * 0.3;
    if (t < MAX_DIST) {
        vec3 p = ro + rd * t;
        vec3 n = calcNormal(p);
        vec3 l = normalize(vec3(0.6, 0.8, -0.4));
        float dif = clamp(dot(n, l), 0.0, 1.0) * shadow(p + n * 0.002, l, 12.0);
        vec3 albedo = p.y < -0.99
            ? vec3(0.3 + 0.2 * mod(floor(p.x) + floor(p.z), 2.0))
            : 0.5 + 0.5 * cos(iTime + p.xyx + vec3(0, 2, 4));
        col = albedo * (0.15 + dif) + 0.2 * pow(clamp(dot(reflect(rd, n), l), 0.0, 1.0), 16.0);
        col = mix(col, vec3(0.55, 0.7, 0.9), 1.0 - exp(-0.002 * t * t));
    }
    fragColor = vec4(pow(col, vec3(0.4545)), 1.0);
}
