// A chrome moon over still water at dusk. The sky is a cube map of six pictures, sky_px.png to
// sky_nz.png (one for each side of the cube, named for its axis), and the camera turns slowly
// around in it; the moon and the water show the sky in their reflections. The faces are drawn by
// scripts/lib/skybox_faces.py.
#iChannel0 "file://sky_{}.png"
#iChannel0::Type "CubeMap"
#iChannel0::MinFilter "LinearMipMapLinear"

vec3 sky(vec3 direction) {
    return texture(iChannel0, direction).rgb;
}

// Small waves on the water: the slope of a few travelling ripples at p.
vec2 ripples(vec2 p, float t) {
    vec2 slope = vec2(0.0);
    slope += 0.020 * cos(dot(p, vec2(0.9, 0.4)) * 3.0 + t * 1.1) * vec2(0.9, 0.4);
    slope += 0.015 * cos(dot(p, vec2(-0.5, 0.8)) * 5.0 + t * 1.7) * vec2(-0.5, 0.8);
    slope += 0.008 * cos(dot(p, vec2(0.2, -1.0)) * 11.0 + t * 2.3) * vec2(0.2, -1.0);
    return slope;
}

void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = (fragCoord - 0.5 * iResolution.xy) / iResolution.y;

    // Once around in about five minutes, starting towards the sunset.
    float yaw = 0.35 + iTime * 0.02;
    vec3 forward = vec3(sin(yaw), 0.0, cos(yaw));
    vec3 right = normalize(cross(vec3(0.0, 1.0, 0.0), forward));
    vec3 up = cross(forward, right);
    vec3 origin = vec3(0.0, 1.0, 0.0);
    vec3 ray = normalize(forward * 1.6 + uv.x * right + (uv.y + 0.12) * up);

    vec3 colour = sky(ray);

    // The water, darker than the sky it mirrors, fading into the haze of the horizon.
    if (ray.y < 0.0) {
        float distance = -origin.y / ray.y;
        vec3 hit = origin + ray * distance;
        vec3 normal = normalize(vec3(-ripples(hit.xz, iTime).x, 1.0, -ripples(hit.xz, iTime).y));
        vec3 mirrored = reflect(ray, normal);
        mirrored.y = abs(mirrored.y);
        float fresnel = 0.25 + 0.75 * pow(1.0 - max(dot(-ray, normal), 0.0), 4.0);
        vec3 water = mix(vec3(0.02, 0.02, 0.05), sky(mirrored), fresnel);
        vec3 haze = sky(normalize(vec3(ray.x, 0.01, ray.z)));
        colour = mix(water, haze, smoothstep(20.0, 120.0, distance));
    }

    // The moon: a mirror sphere ahead, rising and falling a little.
    vec3 centre = origin + forward * 6.0 + vec3(0.0, 0.55 + 0.08 * sin(iTime * 0.4), 0.0);
    vec3 to_centre = centre - origin;
    float along = dot(to_centre, ray);
    float miss = dot(to_centre, to_centre) - along * along;
    const float radius = 1.0;
    if (along > 0.0 && miss < radius * radius) {
        vec3 hit = origin + ray * (along - sqrt(radius * radius - miss));
        vec3 normal = normalize(hit - centre);
        vec3 mirrored = reflect(ray, normal);
        vec3 seen = sky(mirrored);
        // Below the horizon the moon mirrors the water, which is darker than the sky.
        if (mirrored.y < 0.0)
            seen = mix(vec3(0.03, 0.03, 0.06), sky(vec3(mirrored.x, -mirrored.y, mirrored.z)),
                       0.35);
        float rim = pow(1.0 - max(dot(-ray, normal), 0.0), 3.0);
        colour = seen * vec3(0.92, 0.9, 0.95) + rim * vec3(0.25, 0.18, 0.3);
    }

    // A soft vignette.
    colour *= 1.0 - 0.35 * dot(uv, uv);
    fragColor = vec4(pow(colour, vec3(0.95)), 1.0);
}
