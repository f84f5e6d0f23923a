"""What the program says about outputs on sway: the outputs there are when a name matches
none, the size drawn whenever it changes, and a compositor that goes away."""

import re

from e2e_support import (
    RESOLUTION_GLSL,
    E2ETestCase,
    main,
    near,
    resolution_colour,
    tail,
    uniform_colour,
)


class OutputNames(E2ETestCase):
    def test_an_unknown_name_is_followed_by_the_outputs_there_are(self):
        sway = self.start_sway(outputs=[(320, 240), (200, 150)])
        prog = self.start_program(sway.client_env(), "NOPE-7",
                                  self.shader("resolution.frag", RESOLUTION_GLSL))
        self.assertIsNotNone(prog.wait_for_stderr(r"outputs here: ", self.startup_timeout),
                             tail(prog.stderr()))
        err = prog.stderr()
        # The warning as it always was, and the list on the next line.
        self.assertRegex(err, r"WARN\s+duskloom::wayland\] output 'NOPE-7' not found; "
                              r"using default\n"
                              r"\S+ WARN\s+duskloom::wayland\] outputs here: "
                              r"HEADLESS-1, HEADLESS-2\n")


class DrawnSize(E2ETestCase):
    def wait_size_line(self, prog, index, size):
        pattern = rf"\] output {index} configured: {size[0]}x{size[1]}$"
        self.assertIsNotNone(prog.wait_for_stderr(pattern, self.startup_timeout),
                             f"no line 'output {index} configured: {size[0]}x{size[1]}':\n"
                             f"{tail(prog.stderr())}")

    def test_every_new_drawn_size_is_logged_as_the_first_one(self):
        sway = self.start_sway(outputs=[(640, 480)])
        prog = self.start_program(sway.client_env(), "HEADLESS-1",
                                  self.shader("resolution.frag", RESOLUTION_GLSL))
        self.wait_size_line(prog, 0, (640, 480))
        # Scale 2: the logical size halves, the pixels drawn stay 640x480 and nothing is said.
        sway.swaymsg("output", "HEADLESS-1", "scale", "2")
        # A new mode is a new drawn size; so is the scale going back at that mode.
        sway.set_mode("HEADLESS-1", 400, 300)
        self.wait_size_line(prog, 0, (400, 300))
        sway.swaymsg("output", "HEADLESS-1", "scale", "1")
        want = resolution_colour(400, 300)
        self.wait_picture(sway, prog, "HEADLESS-1",
                          lambda img: near(uniform_colour(img, 2) or (-9,) * 3, want, 2),
                          f"the whole output in {want}")
        err = prog.stderr()
        lines = re.findall(r"^(\S+) INFO\s+duskloom::wayland\] output 0 configured: (\d+x\d+)$",
                           err, re.M)
        self.assertEqual([size for _, size in lines], ["640x480", "400x300"], tail(err))
        self.assertTrue(prog.running(), tail(err))


class LostSway(E2ETestCase):
    def test_sway_going_away_is_reported_as_a_closed_connection(self):
        sway = self.start_sway(outputs=[(320, 240)])
        prog = self.start_program(sway.client_env(), "all",
                                  self.shader("resolution.frag", RESOLUTION_GLSL))
        self.wait_drawn(sway, prog, "HEADLESS-1")
        sway.kill()
        self.assert_connection_closed(prog)


if __name__ == "__main__":
    main()
