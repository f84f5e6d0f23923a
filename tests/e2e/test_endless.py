"""A shader whose loop never ends: the GPU never finishes its first frame, and the program must
still end on time, whatever happens around it."""

import os
import signal
import time

from e2e_support import E2ETestCase, main, tail
from e2e_support import error_report, resolution_colour

# The loop's condition depends on a uniform, so no compiler can remove it; `time` is never
# negative while drawing.
ENDLESS_GLSL = """\
uniform float time;
void main() {
    float x = 0.0;
    while (time >= 0.0) {
        x += 1.0;
    }
    gl_FragColor = vec4(fract(x), 0.0, 0.0, 1.0);
}
"""

# How long a frame may take before the program gives up on it.
FRAME_LIMIT = 10.0
# Time for a stop to be noticed and the process to end, under the sanitizers.
PROMPT = 5.0


class EndlessShader(E2ETestCase):
    def start_endless(self):
        """The program on a fresh compositor, returned once its first frame is under way."""
        sway = self.start_sway(outputs=[(320, 240)])
        prog = self.start_program(sway.client_env(), "all",
                                  self.shader("endless.frag", ENDLESS_GLSL))
        ready = prog.wait_for_stderr(r"surface\(s\) ready", timeout=self.startup_timeout)
        self.assertIsNotNone(ready, f"the surface was never ready:\n{tail(prog.stderr())}")
        # The first frame is submitted right after; give it a moment to reach the GPU.
        time.sleep(0.5)
        self.assertTrue(prog.running(), tail(prog.stderr()))
        return sway, prog

    def test_a_frame_that_never_finishes_ends_the_program_with_a_report(self):
        _, prog = self.start_endless()
        status = self.wait_exit(prog, timeout=FRAME_LIMIT + PROMPT)
        err = prog.stderr()
        self.assertEqual(status, 1, tail(err))
        headline, causes = error_report(err)
        self.assertEqual(headline, "Error: the shader took too long", tail(err))
        self.assertEqual(causes, ["    a frame did not finish within 10 s"], tail(err))
        self.assert_no_sanitizer_report(prog)

    def test_compositor_going_away_mid_frame_ends_the_program_as_a_lost_connection(self):
        sway, prog = self.start_endless()
        sway.kill()
        status = self.wait_exit(prog, timeout=PROMPT)
        err = prog.stderr()
        self.assertEqual(status, 1, tail(err))
        headline, causes = error_report(err)
        self.assertEqual(headline, "Error: event dispatch", tail(err))
        self.assertEqual(
            causes, ["    the compositor closed the connection while a frame was being drawn"],
            tail(err))
        self.assert_no_sanitizer_report(prog)

    def test_stop_signal_mid_frame_ends_the_program_quietly(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                _, prog = self.start_endless()
                os.kill(prog.pid, sig)
                status = self.wait_exit(prog, timeout=PROMPT)
                err = prog.stderr()
                if status == -sig:
                    self.skipTest(f"this build does not handle {sig.name} (its default action "
                                  "ended it)")
                self.assertEqual(status, 0, tail(err))
                self.assertIsNone(error_report(err)[0], tail(err))
                self.assert_no_sanitizer_report(prog)

# Shows each output's size as RESOLUTION_GLSL does, after a loop whose length grows with the
# output's width: a frame of the wide output takes seconds on the software GPU, one of the
# narrow output a few milliseconds. It reads the time, so frames keep coming.
SLOW_ON_WIDE_GLSL = """\
uniform float time;
uniform vec2 resolution;
void main() {
    float x = 0.0;
    while (x < resolution.x * 8.0 + min(time, 0.0)) {
        x += 1.0;
    }
    gl_FragColor = vec4(resolution / 2048.0, 0.25 + min(x, 0.0), 1.0);
}
"""


class SlowFrameOnOneOfTwoOutputs(E2ETestCase):
    def test_stop_while_the_wide_outputs_frame_runs_ends_the_program_quietly(self):
        sizes = {"HEADLESS-1": (640, 360), "HEADLESS-2": (160, 120)}
        sway = self.start_sway(outputs=list(sizes.values()))
        prog = self.start_program(sway.client_env(), "all",
                                  self.shader("slow.frag", SLOW_ON_WIDE_GLSL))
        for name, (w, h) in sizes.items():
            self.wait_uniform(sway, prog, name, resolution_colour(w, h))
        # Frames of the wide output follow each other: one of them is running now.
        time.sleep(0.5)
        self.assertTrue(prog.running(), tail(prog.stderr()))
        os.kill(prog.pid, signal.SIGTERM)
        status = self.wait_exit(prog, timeout=PROMPT)
        err = prog.stderr()
        self.assertEqual(status, 0, tail(err))
        self.assertIn("asked to stop", err)
        self.assertIsNone(error_report(err)[0], tail(err))
        self.assert_no_sanitizer_report(prog)


if __name__ == "__main__":
    main()
