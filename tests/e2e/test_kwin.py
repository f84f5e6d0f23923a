"""The program on KWin (KDE's compositor), run by scripts/kwin-check.sh rather than by CTest:
KWin's packages are large. A named output and every output drawn, pictures checked pixel by
pixel, the size drawn under a fractional scale, and a clean stop on SIGTERM."""

import os
import re
import subprocess
import time

from e2e_support import (
    RESOLUTION_GLSL,
    E2ETestCase,
    main,
    near,
    resolution_colour,
    tail,
    uniform_colour,
)
from headless_kwin import HeadlessKwin
from test_phoc import GRADIENT_GLSL, wrong_gradient_pixels

SIZE = (640, 480)
OUTPUTS = ("Virtual-0", "Virtual-1")
# Pictures in a row: how many come back black (every pixel under this) of how many.
BLACK = 8


def is_black(img):
    lo, hi = img.convert("L").getextrema()
    return hi < BLACK


class OnKwin(E2ETestCase):
    startup_timeout = 90.0

    def start_kwin(self, outputs=(SIZE, SIZE), scale=None):
        return self.start_compositor(HeadlessKwin, outputs, scale=scale)

    def test_a_named_output_is_drawn_alone_and_sigterm_ends_cleanly(self):
        kwin = self.start_kwin()
        prog = self.start_program(kwin.client_env(), "Virtual-1",
                                  self.shader("resolution.frag", RESOLUTION_GLSL))
        want = resolution_colour(*SIZE)
        self.wait_uniform(kwin, prog, "Virtual-1", want)
        other = kwin.screenshot("Virtual-0")
        self.assertFalse(near(uniform_colour(other, 2) or (-9,) * 3, want, 2),
                         "Virtual-0 shows the picture of Virtual-1")
        self.assertIn("matched output: Virtual-1", prog.stderr())
        self.stop_cleanly(prog)

    def test_every_output_shows_the_whole_gradient(self):
        kwin = self.start_kwin()
        prog = self.start_program(kwin.client_env(), "all",
                                  self.shader("gradient.frag", GRADIENT_GLSL))
        for name in OUTPUTS:
            img = self.wait_picture(kwin, prog, name,
                                    lambda img: not wrong_gradient_pixels(img, 1),
                                    "the gradient over every pixel")
            self.assertEqual(img.size, SIZE)
        self.stop_cleanly(prog)

    def test_a_fractional_scale_is_drawn_at_the_pixel_size_and_said_so(self):
        # --width 1280 --height 720 --scale 1.5: a logical 1280x720 on 1920x1080 pixels. KWin
        # sends the fractional scale once the surface shows on the output, so the first frame is
        # drawn at the logical size and the next one at the pixels, each said at info level.
        kwin = self.start_kwin(outputs=((1280, 720),), scale=1.5)
        pixels = kwin.screenshot("Virtual-0").size
        self.assertEqual(pixels, (1920, 1080))
        prog = self.start_program(kwin.client_env(), "Virtual-0",
                                  self.shader("resolution.frag", RESOLUTION_GLSL))
        line = r"INFO\s+duskloom::wayland\] output 0 configured: (\d+)x(\d+)$"

        def drawn_sizes():
            return [(int(w), int(h)) for w, h in re.findall(line, prog.stderr(), re.M)]

        deadline = time.monotonic() + self.startup_timeout
        while time.monotonic() < deadline and pixels not in drawn_sizes():
            self.assertTrue(prog.running(), tail(prog.stderr()))
            time.sleep(0.2)
        sizes = drawn_sizes()
        self.assertEqual(sizes[-1:], [pixels], tail(prog.stderr()))
        self.assertTrue(set(sizes) <= {(1280, 720), pixels}, sizes)
        img = self.wait_uniform(kwin, prog, "Virtual-0", resolution_colour(*pixels))
        self.assertEqual(img.size, pixels)
        self.stop_cleanly(prog)


def black_captures(kwin, output, count, pause):
    """Takes `count` pictures of `output`, `pause` seconds apart: the numbers of the black ones."""
    black = []
    for i in range(count):
        if is_black(kwin.screenshot(output)):
            black.append(i)
        time.sleep(pause)
    return black


class BackToBackPictures(E2ETestCase):
    """Pictures taken within a second of each other, of the program and of swaybg, on the same
    KWin: each must show the picture, never black."""

    startup_timeout = 90.0
    rounds = int(os.environ.get("DUSKLOOM_KWIN_ROUNDS", "10"))

    def test_pictures_in_a_row_are_never_black(self):
        kwin = self.start_compositor(HeadlessKwin, (SIZE,))
        prog = self.start_program(kwin.client_env(), "Virtual-0",
                                  self.shader("resolution.frag", RESOLUTION_GLSL))
        want = resolution_colour(*SIZE)
        self.wait_picture(kwin, prog, "Virtual-0",
                          lambda img: near(uniform_colour(img, 2) or (-9,) * 3, want, 2),
                          f"the whole output in {want}")
        ours = black_captures(kwin, "Virtual-0", self.rounds, 0.2)
        prog.stop()
        swaybg = subprocess.Popen(["swaybg", "-o", "Virtual-0", "-c", "#4080c0"],
                                  env=kwin.client_env(), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            time.sleep(1.0)
            theirs = black_captures(kwin, "Virtual-0", self.rounds, 0.2)
        finally:
            swaybg.terminate()
            swaybg.wait()
        print(f"\nblack pictures in a row of {self.rounds}: duskloom {len(ours)} {ours}, "
              f"swaybg {len(theirs)} {theirs}")
        self.assertEqual(ours, [], f"black: duskloom {ours}, swaybg {theirs}")


if __name__ == "__main__":
    main()
