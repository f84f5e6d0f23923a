"""How the program is stopped, and how it draws on outputs whose pixels are not their logical
size."""

import signal

from e2e_support import (
    RESOLUTION_GLSL,
    E2ETestCase,
    main,
    near,
    resolution_colour,
    tail,
    uniform_colour,
)


class StopSignals(E2ETestCase):
    def test_sigterm_and_sigint_end_the_program_cleanly_and_promptly(self):
        sway = self.start_sway(outputs=[(320, 240)])
        shader = self.shader("resolution.frag", RESOLUTION_GLSL)
        for number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=number.name):
                prog = self.start_program(sway.client_env(), "all", shader,
                                          name=f"duskloom-{number.name}")
                self.wait_drawn(sway, prog, "HEADLESS-1")
                prog.proc.send_signal(number)
                status = self.wait_exit(prog, timeout=5)
                err = prog.stderr()
                self.assertEqual(status, 0, tail(err))
                self.assertIn("asked to stop", err)
                self.assertNotIn("Error:", err)
                self.assert_no_sanitizer_report(prog)


class ScaledOutput(E2ETestCase):
    def test_a_scale_two_output_is_drawn_at_its_full_pixel_size(self):
        sway = self.start_sway(outputs=[(640, 480)])
        sway.swaymsg("output", "HEADLESS-1", "scale", "2")
        prog = self.start_program(sway.client_env(), "all",
                                  self.shader("resolution.frag", RESOLUTION_GLSL))
        # The shader covers 640x480 pixels, not the 320x240 of the logical size, and every
        # pixel of the output shows it.
        want = resolution_colour(640, 480)
        img = self.wait_picture(sway, prog, "HEADLESS-1",
                                lambda img: near(uniform_colour(img, 2) or (-9,) * 3, want, 2),
                                f"the whole output in {want}")
        self.assertEqual(img.size, (640, 480))
        self.assertTrue(prog.running())


if __name__ == "__main__":
    main()
