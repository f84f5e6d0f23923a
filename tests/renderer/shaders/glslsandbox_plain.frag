#ifdef GL_ES
precision mediump float;
#endif

#extension GL_OES_standard_derivatives : enable

uniform float time;
uniform vec2 mouse;
uniform vec2 resolution;
uniform sampler2D backbuffer;
uniform float speed;
varying vec2 surfacePosition;
uniform vec2 surfaceSize;

// Warped stripes, the way glslsandbox's gallery likes them.
float hash(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }

float noise(vec2 p) {
	vec2 i = floor(p), f = fract(p);
	f = f * f * (3.0 - 2.0 * f);
	return mix(mix(hash(i), hash(i + vec2(1, 0)), f.x),
	           mix(hash(i + vec2(0, 1)), hash(i + vec2(1, 1)), f.x), f.y);
}

void main( void ) {
	vec2 p = surfacePosition * 4.0 / surfaceSize.y;
	float t = time * (1.0 + speed);
	float n = 0.0, amp = 0.5;
	for (int i = 0; i < 5; i++) {
		n += amp * noise(p + t * 0.3);
		p = mat2(1.6, 1.2, -1.2, 1.6) * p;
		amp *= 0.5;
	}
	float stripes = sin(gl_FragCoord.y / resolution.y * 40.0 + n * 12.0 + t);
	vec3 color = vec3(0.2, 0.5, 0.9) * (0.5 + 0.5 * stripes) + vec3(n * n) * mouse.x;
	color += fwidth(n) * 4.0;
	gl_FragColor = vec4( color, 1.0 );
}
