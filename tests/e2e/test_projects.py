"""Shader projects on a real compositor: a picture read upright with nearest filtering (from
GLSL, from WGSL written around main_image and from a WgShadertoy file), a buffer that counts frames through its own last frame in floats, glslsandbox's backbuffer, a
Shadertoy export whose texture is missing, one whose Common code makes mainImage, and a broken
picture refused."""

from PIL import Image

from e2e_support import E2ETestCase, is_background, main, near, tail

# Quadrants of the picture file, top-left, top-right, bottom-left, bottom-right.
QUADRANTS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]

SHOW_PICTURE = """\
#iChannel0 "file://pictures/quadrants.png"
#iChannel0::MinFilter "Nearest"
#iChannel0::MagFilter "Nearest"
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    fragColor = texture(iChannel0, fragCoord / iResolution.xy);
}
"""

# The same in WGSL the way WgShadertoy takes it: image() reads pictures with v from the bottom.
SHOW_PICTURE_WGSL = """\
#iChannel0 "file://pictures/quadrants.png"
fn main_image(frag_color: vec4<f32>, frag_coord: vec2<f32>) -> vec4<f32> {
    return image(texture0, sampler0, frag_coord / u.resolution);
}
"""


def wgs_container(shader, picture):
    """A WgShadertoy file holding `shader` and one picture, as its editor writes them."""
    rgba = picture.convert("RGBA")
    return (b"quadrants\0" + bytes([1]) + (1).to_bytes(4, "little") + shader.encode() + b"\0"
            + rgba.width.to_bytes(4, "little") + rgba.height.to_bytes(4, "little")
            + rgba.tobytes())


# The buffer adds one to what it held: after frame n it holds n + 1, far above 1.0.
COUNTER_BUFFER = """\
#iChannel0 "self"
void mainImage(out vec4 c, in vec2 p) {
    c = texelFetch(iChannel0, ivec2(p), 0) + vec4(1.0, 0.0, 0.0, 0.0);
}
"""
# Red: the count, green: the frame number, both modulo 256.
COUNTER_IMAGE = """\
#iChannel0 "file://counter.glsl"
void mainImage(out vec4 c, in vec2 p) {
    float count = texelFetch(iChannel0, ivec2(p), 0).r;
    c = vec4(mod(count, 256.0) / 255.0, mod(float(iFrame), 256.0) / 255.0, 0.0, 1.0);
}
"""

# A dot that leaves a fading trail through the previous frame.
TRAILS = """\
uniform float time;
uniform vec2 resolution;
uniform sampler2D backbuffer;
void main() {
    vec2 uv = gl_FragCoord.xy / resolution;
    vec4 last = texture2D(backbuffer, uv);
    gl_FragColor = last.b > 0.5 ? last : vec4(uv, 1.0, 1.0);
}
"""

EXPORT = """{"Shader": {"info": {"name": "e2e"}, "renderpass": [
  {"type": "image", "name": "Image", "outputs": [{"id": 37, "channel": 0}],
   "inputs": [{"id": 5, "ctype": "texture", "channel": 0, "src": "/media/a/nowhere.png",
               "sampler": {"filter": "mipmap", "wrap": "repeat", "vflip": "true"}}],
   "code": "void mainImage(out vec4 c, in vec2 p) { c = vec4(texture(iChannel0, p / 64.0).rgb, 1.0); }"}
]}}"""

# The Common code makes mainImage's signature and opening brace, a habit of some authors.
MACRO_EXPORT = r"""{"Shader": {"info": {"name": "e2e"}, "renderpass": [
  {"type": "common", "name": "Common", "inputs": [], "outputs": [],
   "code": "#define Main void mainImage(out vec4 Q, in vec2 U) {\n#define R iResolution.xy\n"},
  {"type": "image", "name": "Image", "inputs": [], "outputs": [{"id": 37, "channel": 0}],
   "code": "Main\n    Q = vec4(step(0.5, U.x / R.x), 0.0, 1.0, 1.0);\n}\n"}
]}}"""


class Projects(E2ETestCase):
    def write_quadrants(self):
        picture = Image.new("RGB", (8, 8))
        for y in range(8):
            for x in range(8):
                picture.putpixel((x, y), QUADRANTS[(y >= 4) * 2 + (x >= 4)])
        (self.scratch / "pictures").mkdir()
        picture.save(self.scratch / "pictures" / "quadrants.png")
        return picture

    def test_a_picture_is_drawn_upright(self):
        picture = self.write_quadrants()
        container = self.scratch / "quadrants.wgs"
        container.write_bytes(wgs_container(SHOW_PICTURE_WGSL.split("\n", 1)[1], picture))
        shaders = [self.shader("show.glsl", SHOW_PICTURE),
                   self.shader("show.wgsl", SHOW_PICTURE_WGSL), container]
        sway = self.start_sway(outputs=[(320, 240)])
        for shader in shaders:
            with self.subTest(shader=shader.name):
                prog = self.start_program(sway.client_env(), "all", shader)
                img = self.wait_drawn(sway, prog, "HEADLESS-1")
                for (x, y), colour in zip([(80, 60), (240, 60), (80, 180), (240, 180)],
                                          QUADRANTS):
                    self.assertTrue(near(img.getpixel((x, y)), colour, 2),
                                    f"({x}, {y}) is {img.getpixel((x, y))}, not {colour}")
                prog.stop()

    def test_a_buffer_counts_one_step_a_frame_in_floats(self):
        self.shader("counter.glsl", COUNTER_BUFFER)
        sway = self.start_sway(outputs=[(64, 48)])
        prog = self.start_program(sway.client_env(), "all",
                                  self.shader("count.glsl", COUNTER_IMAGE))
        self.wait_drawn(sway, prog, "HEADLESS-1")
        self.wait_picture(sway, prog, "HEADLESS-1",
                          lambda img: img.getpixel((32, 24))[1] > 40 and
                          not is_background(img.getpixel((32, 24))), "forty frames")
        for _ in range(3):
            img = self.wait_picture(sway, prog, "HEADLESS-1",
                                    lambda img: not is_background(img.getpixel((32, 24))),
                                    "a frame")
            red, green, _ = img.getpixel((32, 24))
            # After frame n the buffer holds n + 1: one more than the frame number, every
            # frame, also past 1.0.
            self.assertEqual((red - green) % 256, 1, f"count {red}, frame {green}")

    def test_backbuffer_reads_the_last_frame_upright(self):
        sway = self.start_sway(outputs=[(320, 240)])
        prog = self.start_program(sway.client_env(), "all", self.shader("trails.frag", TRAILS))
        self.wait_drawn(sway, prog, "HEADLESS-1")
        img = self.wait_picture(sway, prog, "HEADLESS-1", lambda img: True, "a later frame")
        for x, y in [(10, 10), (310, 10), (160, 120), (10, 230)]:
            expected = (round((x + 0.5) / 320 * 255), round((1 - (y + 0.5) / 240) * 255), 255)
            self.assertTrue(near(img.getpixel((x, y)), expected, 3),
                            f"({x}, {y}) is {img.getpixel((x, y))}, not {expected}")

    def test_a_missing_texture_of_an_export_reads_noise_with_a_warning(self):
        sway = self.start_sway(outputs=[(160, 120)])
        prog = self.start_program(sway.client_env(), "all", self.shader("export.json", EXPORT))
        img = self.wait_drawn(sway, prog, "HEADLESS-1")
        colours = {img.getpixel((x, 60)) for x in range(0, 160, 4)}
        self.assertGreater(len(colours), 10, "noise varies from pixel to pixel")
        self.assertIn("nowhere.png not found", prog.stderr())

    def test_an_export_whose_common_code_makes_main_image(self):
        sway = self.start_sway(outputs=[(160, 120)])
        prog = self.start_program(sway.client_env(), "all",
                                  self.shader("macro.json", MACRO_EXPORT))
        img = self.wait_drawn(sway, prog, "HEADLESS-1")
        for (x, y), colour in [((40, 60), (0, 0, 255)), ((120, 60), (255, 0, 255))]:
            self.assertTrue(near(img.getpixel((x, y)), colour, 2),
                            f"({x}, {y}) is {img.getpixel((x, y))}, not {colour}")

    def test_a_broken_picture_is_refused(self):
        self.write_quadrants()
        data = (self.scratch / "pictures" / "quadrants.png").read_bytes()
        (self.scratch / "pictures" / "quadrants.png").write_bytes(data[: len(data) // 2])
        sway = self.start_sway()
        prog = self.start_program(sway.client_env(), "all", self.shader("show.glsl", SHOW_PICTURE))
        self.assertEqual(self.wait_exit(prog), 1)
        err = prog.stderr()
        self.assertIn("show.glsl:1", err, tail(err))
        self.assertIn("quadrants.png", err, tail(err))


if __name__ == "__main__":
    main()
