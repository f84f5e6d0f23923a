"""Frame pacing seen from the wire: with a frame rate set, the program presents clearly fewer
frames than when it follows the compositor's frame callbacks.

Frames are counted from libwayland-client's own request trace (WAYLAND_DEBUG=client): every
presented frame attaches a new buffer to the layer surface's wl_surface."""

import time

from e2e_support import E2ETestCase, FrameCounter, NestedSway, main, tail

ANIMATED_GLSL = """\
void main() {
    vec2 uv = gl_FragCoord.xy / resolution;
    gl_FragColor = vec4(uv, 0.5 + 0.5 * sin(time), 1.0);
}
"""

WINDOW = 3.0  # seconds of steady drawing that are counted


class Pacing(E2ETestCase):
    def frame_rate(self, *args):
        """Runs the program on one small output; returns presented frames per second over
        WINDOW seconds of steady state, and the number of frames in that window."""
        sway = self.start_sway(outputs=[(240, 180)])
        shader = self.shader("animated.frag", ANIMATED_GLSL)
        prog = self.start_program(sway.client_env(), "all", shader, *args, wayland_debug=True)
        self.wait_drawn(sway, prog, "HEADLESS-1")
        time.sleep(0.5 + WINDOW)
        stopped = FrameCounter.now()
        self.assertTrue(prog.running(), tail(prog.stderr()))
        prog.stop()
        sway.stop()
        frames = FrameCounter(prog.stderr()).frames_by_output()
        self.assertEqual(list(frames), ["HEADLESS-1"],
                         "expected buffers on exactly one layer surface on HEADLESS-1")
        times = frames["HEADLESS-1"]
        # Skip the start-up: count the last WINDOW seconds before the program was stopped.
        end = FrameCounter.after(times[0], stopped)
        n = FrameCounter.count_between(times, end - WINDOW * 1000, end)
        return n / WINDOW, n

    def test_fixed_rate_draws_clearly_fewer_frames_than_vsync(self):
        fps = 4
        vsync_rate, vsync_n = self.frame_rate()
        paced_rate, paced_n = self.frame_rate("--fps", str(fps))
        summary = f"vsync {vsync_rate:.1f} frames/s, --fps {fps}: {paced_rate:.1f} frames/s"
        # Still animating, never faster than asked (one frame of slack for the window's edge),
        # and clearly below the callback-driven rate.
        self.assertGreaterEqual(paced_n, fps * WINDOW / 2, summary)
        self.assertLessEqual(paced_n, fps * WINDOW + 1, summary)
        self.assertGreater(vsync_rate, 2 * paced_rate, summary)
        print(summary)


class HiddenSurface(E2ETestCase):
    def test_nothing_is_drawn_under_a_fullscreen_window_with_or_without_a_frame_rate(self):
        for args in ((), ("--fps", "30")):
            with self.subTest(args=args):
                host = self.start_sway(outputs=[(320, 240)])
                shader = self.shader("animated.frag", ANIMATED_GLSL)
                prog = self.start_program(host.client_env(), "HEADLESS-1", shader, *args,
                                          wayland_debug=True, name=f"duskloom{len(args)}")
                self.wait_drawn(host, prog, "HEADLESS-1")
                # A window over the whole output: a nested compositor's output, made fullscreen.
                window = NestedSway(host, n_outputs=1, tag="window")
                window.start()
                self.addCleanup(window.stop)
                host.swaymsg('[app_id="^wlroots$"]', "fullscreen", "enable")
                time.sleep(0.5)
                hidden_from = FrameCounter.now()
                time.sleep(2.0)
                hidden_to = FrameCounter.now()
                host.swaymsg('[app_id="^wlroots$"]', "fullscreen", "disable")
                window.stop()
                time.sleep(1.0)
                self.assertTrue(prog.running(), tail(prog.stderr()))
                frames = FrameCounter(prog.stderr()).frames_by_output()["HEADLESS-1"]
                t0 = FrameCounter.after(frames[0], hidden_from)
                t1 = FrameCounter.after(frames[0], hidden_to)
                hidden = FrameCounter.count_between(frames, t0, t1)
                after = FrameCounter.count_between(frames, t1, frames[-1] + 1)
                self.assertEqual(hidden, 0, f"{hidden} frames drawn while covered")
                # Drawing comes back once the window is gone.
                self.assertGreater(after, 0, "no frame after the window went away")
                prog.stop()
                host.stop()


if __name__ == "__main__":
    main()
