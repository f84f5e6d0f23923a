"""What the program draws on a real compositor: orientation and colour for the three shader
styles, one surface per chosen output at that output's size, outputs added or resized at run
time, and animation over time."""

import re
from pathlib import Path
import time

from e2e_support import (
    ROOT,
    RESOLUTION_GLSL,
    E2ETestCase,
    is_background,
    main,
    near,
    resolution_colour,
    tail,
    uniform_colour,
)

# All three draw colour = (u, v, 0) with (u, v) running from (0, 0) at the bottom-left pixel
# corner to (1, 1) at the top-right one; each reaches (u, v) its own way.
GRADIENT_SHADERS = {
    "plain GLSL": ("gradient.frag", """\
#ifdef GL_ES
precision mediump float;
#endif

uniform float time;
uniform vec2 resolution;
uniform vec2 mouse;

void main() {
    vec2 uv = gl_FragCoord.xy / resolution;
    gl_FragColor = vec4(uv, 0.0, 1.0);
}
"""),
    "entry-function GLSL": ("gradient.glsl", """\
// A mainImage shader: fragCoord counts from the bottom-left corner.
void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    vec2 uv = fragCoord / resolution.xy;
    fragColor = vec4(uv, 0.0, 1.0);
}
"""),
    "WGSL": ("gradient.wgsl", (Path(__file__).resolve().parents[1] / "renderer" / "shaders" /
                               "uv_gradient.wgsl").read_text()),
}

# Red and green grow with the shader time: red by 1/16 per second, green is its fraction.
TIME_GLSL = """\
void main() {
    gl_FragColor = vec4(min(time / 16.0, 1.0), fract(time), 0.5, 1.0);
}
"""


def expected_gradient(x, y, width, height):
    """The colour of screenshot pixel (x, y) (top-left origin) for colour = (u, v, 0)."""
    u = (x + 0.5) / width
    v = 1.0 - (y + 0.5) / height
    return (round(u * 255), round(v * 255), 0)


class ShaderStyles(E2ETestCase):
    def test_each_style_draws_uv_gradient_with_bottom_left_origin(self):
        width, height = 320, 240
        # corners, centre and quarter points: orientation, the linear (not sRGB) ramp, coverage
        points = [(0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1),
                  (width // 2, height // 2), (width // 4, height // 4),
                  (3 * width // 4, 3 * height // 4)]
        for style, (filename, text) in GRADIENT_SHADERS.items():
            with self.subTest(style=style):
                sway = self.start_sway(outputs=[(width, height)])
                prog = self.start_program(sway.client_env(), "all", self.shader(filename, text))
                img = self.wait_drawn(sway, prog, "HEADLESS-1")
                # A frame may still be on its way: settle on the latest picture.
                time.sleep(0.3)
                img = sway.screenshot("HEADLESS-1")
                wrong = []
                for x, y in points:
                    want = expected_gradient(x, y, width, height)
                    got = img.getpixel((x, y))
                    if not near(got, want, 3):
                        wrong.append(f"({x}, {y}): got {got}, want {want}")
                self.assertFalse(wrong, f"{style}: " + "; ".join(wrong))
                self.assertTrue(prog.running(), tail(prog.stderr()))
                prog.stop()
                sway.stop()


class OutputSelection(E2ETestCase):
    def test_every_output_gets_a_surface_at_its_own_size(self):
        sizes = {"HEADLESS-1": (640, 480), "HEADLESS-2": (400, 560)}
        shader = self.shader("resolution.frag", RESOLUTION_GLSL)
        for selector in ("all", "*"):
            with self.subTest(selector=selector):
                sway = self.start_sway(outputs=list(sizes.values()))
                prog = self.start_program(sway.client_env(), selector, shader)
                for name, (w, h) in sizes.items():
                    want = resolution_colour(w, h)
                    self.wait_picture(sway, prog, name,
                                      lambda img: near(uniform_colour(img, 2) or (-9,) * 3,
                                                       want, 2),
                                      f"the whole output in {want}")
                err = prog.stderr()
                self.assertIn("attaching output: HEADLESS-1", err)
                self.assertIn("attaching output: HEADLESS-2", err)
                self.assertIn("waiting for 2 surface(s) to configure\u2026\n", err)
                self.assertIn("] 2 surface(s) ready\n", err)
                configured = dict(re.findall(r"\] output (\d+) configured: (\d+x\d+)$", err, re.M))
                self.assertEqual(sorted(configured.keys()), ["0", "1"], tail(err))
                self.assertEqual(sorted(configured.values()), ["400x560", "640x480"], tail(err))
                prog.stop()
                sway.stop()

    def test_outputs_of_the_same_size_show_one_drawing(self):
        sway = self.start_sway(outputs=[(320, 240), (320, 240), (200, 150)])
        prog = self.start_program(sway.client_env(), "all",
                                  ROOT / "examples" / "plasma.frag")
        for name in ("HEADLESS-1", "HEADLESS-2", "HEADLESS-3"):
            self.wait_drawn(sway, prog, name)
        time.sleep(1.0)
        err = prog.stderr()
        shared = re.findall(r"output (\S+) shows the frames drawn for output (\S+), of the same size",
                            err)
        self.assertEqual(len(shared), 1, tail(err))
        self.assertEqual(sorted(shared[0]), ["HEADLESS-1", "HEADLESS-2"], tail(err))

    def test_named_output_is_the_only_one_drawn(self):
        sway = self.start_sway(outputs=[(640, 480), (400, 300)])
        prog = self.start_program(sway.client_env(), "HEADLESS-2",
                                  self.shader("resolution.frag", RESOLUTION_GLSL))
        want = resolution_colour(400, 300)
        self.wait_picture(sway, prog, "HEADLESS-2",
                          lambda img: near(uniform_colour(img, 2) or (-9,) * 3, want, 2),
                          f"the whole output in {want}")
        time.sleep(0.5)
        other = uniform_colour(sway.screenshot("HEADLESS-1"))
        self.assertIsNotNone(other, "HEADLESS-1 is not one colour")
        self.assertTrue(is_background(other), f"HEADLESS-1 shows {other}, not the empty background")
        self.assertIn("matched output: HEADLESS-2", prog.stderr())
        self.assertNotIn("not found", prog.stderr())

    def test_unknown_output_name_falls_back_with_a_warning(self):
        # "ALL" is an output name like any other: only "all" and "*" select every output.
        for name in ("NOPE-7", "ALL"):
            with self.subTest(name=name):
                sway = self.start_sway(outputs=[(320, 240)])
                prog = self.start_program(sway.client_env(), name,
                                          self.shader("resolution.frag", RESOLUTION_GLSL))
                want = resolution_colour(320, 240)
                self.wait_picture(sway, prog, "HEADLESS-1",
                                  lambda img: near(uniform_colour(img, 2) or (-9,) * 3, want, 2),
                                  f"the whole output in {want}")
                err = prog.stderr()
                self.assertRegex(err, rf"WARN\s+duskloom::wayland\] output '{name}' not found; "
                                      r"using default\n")
                self.assertNotIn("attaching output", err)
                prog.stop()
                sway.stop()


class RunTimeChanges(E2ETestCase):
    def test_output_added_at_run_time_is_drawn(self):
        sway = self.start_sway(outputs=[(320, 240)])
        prog = self.start_program(sway.client_env(), "all",
                                  self.shader("resolution.frag", RESOLUTION_GLSL))
        self.wait_drawn(sway, prog, "HEADLESS-1")
        name = sway.create_output()
        w, h = sway.output_size(name)
        want = resolution_colour(w, h)
        self.wait_picture(sway, prog, name,
                          lambda img: near(uniform_colour(img, 2) or (-9,) * 3, want, 2),
                          f"the whole new output in {want}")
        self.assertIn(f"attaching output: {name}", prog.stderr())
        self.assertTrue(prog.running())

    def test_resized_output_is_redrawn_at_its_new_size(self):
        sway = self.start_sway(outputs=[(320, 240)])
        prog = self.start_program(sway.client_env(), "HEADLESS-1",
                                  self.shader("resolution.frag", RESOLUTION_GLSL))
        self.wait_drawn(sway, prog, "HEADLESS-1")
        sway.set_mode("HEADLESS-1", 480, 360)
        want = resolution_colour(480, 360)
        img = self.wait_picture(sway, prog, "HEADLESS-1",
                                lambda img: near(uniform_colour(img, 2) or (-9,) * 3, want, 2),
                                f"the whole resized output in {want}")
        self.assertEqual(img.size, (480, 360))
        self.assertTrue(prog.running())

    def test_picture_follows_the_shader_time(self):
        sway = self.start_sway(outputs=[(160, 120)])
        prog = self.start_program(sway.client_env(), "all", self.shader("time.frag", TIME_GLSL))
        first = self.wait_drawn(sway, prog, "HEADLESS-1")
        since_start = time.monotonic() - prog.started_at
        time.sleep(1.5)
        second = sway.screenshot("HEADLESS-1")
        a = first.getpixel((80, 60))
        b = second.getpixel((80, 60))
        self.assertNotEqual(a, b, "the picture did not change over 1.5 s")
        # time counts seconds from about the program's start: red is time / 16
        t_first = a[0] * 16 / 255
        t_second = b[0] * 16 / 255
        self.assertLessEqual(t_first, since_start + 0.5)
        self.assertGreater(t_second - t_first, 0.8, f"{a} -> {b}")
        self.assertLess(t_second - t_first, 3.0, f"{a} -> {b}")



class RenderScale(E2ETestCase):
    def test_half_scale_draws_half_the_pixels_over_the_whole_output(self):
        # Each output shows the size its frames are drawn at, stretched over all of it; 301 * 0.5
        # rounds to 151.
        sizes = {"HEADLESS-1": (640, 480), "HEADLESS-2": (400, 301)}
        drawn = {"HEADLESS-1": (320, 240), "HEADLESS-2": (200, 151)}
        sway = self.start_sway(outputs=list(sizes.values()))
        prog = self.start_program(sway.client_env(), "all",
                                  self.shader("resolution.frag", RESOLUTION_GLSL),
                                  extra_env={"DUSKLOOM_RENDER_SCALE": "0.5"})
        for name, (w, h) in drawn.items():
            want = resolution_colour(w, h)
            img = self.wait_picture(sway, prog, name,
                                    lambda img: near(uniform_colour(img, 2) or (-9,) * 3,
                                                     want, 2),
                                    f"the whole output in {want}")
            self.assertEqual(img.size, sizes[name])
        err = prog.stderr()
        self.assertIn("drawing at 0.5 of each output's pixel size", err)
        configured = re.findall(r"\] output \d+ configured: (\d+x\d+)$", err, re.M)
        self.assertEqual(sorted(configured), ["200x151", "320x240"], tail(err))
        self.assertNotIn("wp_viewporter", err)


class GalleryStyle(E2ETestCase):
    def test_shadertoy_style_examples_animate_on_the_whole_output(self):
        sway = self.start_sway(outputs=[(320, 200)])
        for name in ("lanterns.glsl", "contours.glsl", "dunes.glsl"):
            with self.subTest(example=name):
                shader = ROOT / "examples" / name
                prog = self.start_program(sway.client_env(), "all", shader, name=name)
                first = self.wait_drawn(sway, prog, "HEADLESS-1")
                time.sleep(1.5)
                second = sway.screenshot("HEADLESS-1")
                self.assertTrue(prog.running(), tail(prog.stderr()))
                self.assertNotEqual(first.tobytes(), second.tobytes(),
                                    "the picture did not change over 1.5 s")
                # Every corner is drawn (nothing of sway's empty background shows).
                for corner in ((0, 0), (319, 0), (0, 199), (319, 199)):
                    self.assertFalse(is_background(second.getpixel(corner)), corner)
                prog.stop()


def solid(r, g, b):
    return f"void main() {{\n    gl_FragColor = vec4({r / 255:.4f}, {g / 255:.4f}, {b / 255:.4f}, 1.0);\n}}\n"


class Layers(E2ETestCase):
    def test_higher_layer_covers_an_older_background_surface(self):
        # Within one layer sway keeps the older surface on top, so the newer surface shows only
        # if it really went to a higher layer.
        below, above = (20, 40, 200), (220, 60, 30)
        for layer in ("bottom", "top", "overlay", "Overlay"):
            with self.subTest(layer=layer):
                sway = self.start_sway(outputs=[(160, 120)])
                first = self.start_program(sway.client_env(), "HEADLESS-1",
                                           self.shader("below.frag", solid(*below)),
                                           name="below")
                self.wait_picture(sway, first, "HEADLESS-1",
                                  lambda img: near(uniform_colour(img, 2) or (-9,) * 3, below, 2),
                                  f"the background surface in {below}")
                second = self.start_program(sway.client_env(), "HEADLESS-1",
                                            self.shader("above.frag", solid(*above)),
                                            "--layer", layer, name="above")
                self.wait_picture(sway, second, "HEADLESS-1",
                                  lambda img: near(uniform_colour(img, 2) or (-9,) * 3, above, 2),
                                  f"the {layer} surface in {above}")
                self.assertTrue(first.running(), tail(first.stderr()))
                second.stop()
                first.stop()
                sway.stop()


if __name__ == "__main__":
    main()
