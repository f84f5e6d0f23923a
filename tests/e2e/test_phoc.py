"""The program on phoc, a second wlroots compositor: a named output and every output drawn,
pictures checked pixel by pixel, a clean stop on SIGTERM, and a clear report when phoc goes
away."""

import time

from e2e_support import (
    PHOC_EMPTY,
    RESOLUTION_GLSL,
    E2ETestCase,
    main,
    near,
    resolution_colour,
    tail,
    uniform_colour,
)

GRADIENT_GLSL = """\
uniform vec2 resolution;
void main() {
    gl_FragColor = vec4(gl_FragCoord.xy / resolution, 0.0, 1.0);
}
"""

SIZES = {"HEADLESS-1": (320, 240), "HEADLESS-2": (200, 150)}


def wrong_gradient_pixels(img, limit=5):
    """Every pixel of `img` against colour = (u, v, 0) with a bottom-left origin."""
    width, height = img.size
    wrong = []
    pixels = img.load()
    for y in range(height):
        v = round((1.0 - (y + 0.5) / height) * 255)
        for x in range(width):
            want = (round((x + 0.5) / width * 255), v, 0)
            if not near(pixels[x, y], want, 3):
                wrong.append(f"({x}, {y}): got {pixels[x, y]}, want {want}")
                if len(wrong) >= limit:
                    return wrong
    return wrong


class OnPhoc(E2ETestCase):
    def test_a_named_output_is_drawn_alone_and_sigterm_ends_cleanly(self):
        phoc = self.start_phoc(outputs=list(SIZES.values()))
        prog = self.start_program(phoc.client_env(), "HEADLESS-2",
                                  self.shader("resolution.frag", RESOLUTION_GLSL))
        self.wait_uniform(phoc, prog, "HEADLESS-2", resolution_colour(*SIZES["HEADLESS-2"]))
        other = uniform_colour(phoc.screenshot("HEADLESS-1"))
        self.assertEqual(other, PHOC_EMPTY, "HEADLESS-1 is not left empty")
        err = prog.stderr()
        self.assertIn("matched output: HEADLESS-2", err)
        self.assertRegex(err, r"\] output 0 configured: 200x150\n")
        self.stop_cleanly(prog)
        self.assertTrue(phoc.running(), phoc.log_tail())

    def test_every_output_shows_the_whole_gradient(self):
        phoc = self.start_phoc(outputs=list(SIZES.values()))
        prog = self.start_program(phoc.client_env(), "all",
                                  self.shader("gradient.frag", GRADIENT_GLSL))
        for name in SIZES:
            self.wait_picture(phoc, prog, name, lambda img: not wrong_gradient_pixels(img, 1),
                              "the gradient over every pixel")
        # A frame later, still every pixel right.
        time.sleep(0.3)
        for name, size in SIZES.items():
            img = phoc.screenshot(name)
            self.assertEqual(img.size, size)
            self.assertEqual(wrong_gradient_pixels(img), [], name)
        err = prog.stderr()
        self.assertIn("attaching output: HEADLESS-1", err)
        self.assertIn("attaching output: HEADLESS-2", err)
        self.stop_cleanly(prog)

    def test_phoc_going_away_is_reported_as_a_closed_connection(self):
        phoc = self.start_phoc(outputs=[(320, 240)])
        prog = self.start_program(phoc.client_env(), "HEADLESS-1",
                                  self.shader("resolution.frag", RESOLUTION_GLSL))
        self.wait_uniform(phoc, prog, "HEADLESS-1", resolution_colour(320, 240))
        phoc.stop()
        self.assert_connection_closed(prog)

    def test_an_unknown_name_draws_where_phoc_chooses_or_says_phoc_went_away(self):
        # The surface is made for no particular output, and phoc chooses one: the output with
        # the focus. phoc without a seat (as here) has none to choose and may end instead, and
        # then the report says that the compositor closed the connection.
        phoc = self.start_phoc(outputs=list(SIZES.values()))
        prog = self.start_program(phoc.client_env(), "NOPE-7",
                                  self.shader("resolution.frag", RESOLUTION_GLSL))
        match = prog.wait_for_stderr(r"outputs here: .*\n", timeout=self.startup_timeout)
        self.assertIsNotNone(match, tail(prog.stderr()))
        err = prog.stderr()
        self.assertRegex(err, r"WARN\s+duskloom::wayland\] output 'NOPE-7' not found; "
                              r"using default\n.*WARN\s+duskloom::wayland\] outputs here: "
                              r"HEADLESS-\d, HEADLESS-\d\n")
        self.assertEqual(sorted(match.group(0).strip()[len("outputs here: "):].split(", ")),
                         sorted(SIZES))
        deadline = time.monotonic() + self.startup_timeout
        while time.monotonic() < deadline and prog.running() and phoc.running():
            try:
                pictures = [phoc.screenshot(name) for name in SIZES]
            except RuntimeError:
                # phoc may end between the look at it and the screenshot.
                if phoc.running():
                    raise
                break
            drawn = [name for name, picture in zip(SIZES, pictures)
                     if near(uniform_colour(picture, 2) or (-9,) * 3,
                             resolution_colour(*SIZES[name]), 2)]
            if drawn:
                break
            time.sleep(0.2)
        if phoc.running():
            self.assertTrue(prog.running(), tail(prog.stderr()))
            return
        self.assert_connection_closed(
            prog, headlines=("Error: event dispatch failed", "Error: event dispatch"))


if __name__ == "__main__":
    main()
