"""How the program ends when things go wrong around it: the compositor dies, there is no
compositor, the shader does not compile, an output it draws on is unplugged."""

import os
import re
import time

from e2e_support import (
    RESOLUTION_GLSL,
    E2ETestCase,
    NestedSway,
    main,
    near,
    resolution_colour,
    tail,
    uniform_colour,
)

SIMPLE_GLSL = """\
void main() {
    gl_FragColor = vec4(0.2, 0.4, 0.6, 1.0);
}
"""


def error_report(stderr):
    """The error report at the end of standard error: (headline, cause lines)."""
    lines = stderr.splitlines()
    starts = [i for i, line in enumerate(lines) if line.startswith("Error: ")]
    if not starts:
        return None, []
    report = lines[starts[-1]:]
    causes = []
    if len(report) >= 3 and report[1] == "" and report[2] == "Caused by:":
        causes = [line for line in report[3:] if line.startswith("    ")]
    return report[0], causes


class LostCompositor(E2ETestCase):
    def test_compositor_going_away_ends_with_event_dispatch_error(self):
        sway = self.start_sway(outputs=[(320, 240)])
        prog = self.start_program(sway.client_env(), "all",
                                  self.shader("simple.frag", SIMPLE_GLSL))
        self.wait_drawn(sway, prog, "HEADLESS-1")
        time.sleep(0.3)
        sway.kill()
        status = self.wait_exit(prog)
        err = prog.stderr()
        self.assertEqual(status, 1, tail(err))
        headline, causes = error_report(err)
        self.assertEqual(headline, "Error: event dispatch", tail(err))
        self.assertTrue(causes, f"no cause under 'Caused by:':\n{tail(err)}")

    def test_unreachable_compositor_is_a_connection_error(self):
        missing = self.scratch / "no-such-dir"
        empty_runtime = self.scratch / "runtime"
        empty_runtime.mkdir(mode=0o700)
        cases = {
            "absolute socket path": {"WAYLAND_DISPLAY": str(missing / "wayland-9"),
                                     "XDG_RUNTIME_DIR": str(empty_runtime)},
            "socket name in the runtime dir": {"WAYLAND_DISPLAY": "wayland-9",
                                               "XDG_RUNTIME_DIR": str(empty_runtime)},
            "nothing set": {"XDG_RUNTIME_DIR": str(empty_runtime)},
        }
        shader = self.shader("simple.frag", SIMPLE_GLSL)
        for case, env_vars in cases.items():
            with self.subTest(case=case):
                base = {k: v for k, v in os.environ.items()
                        if k not in ("WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR",
                                     "DISPLAY", "SWAYSOCK")}
                base.update(env_vars)
                prog = self.start_program(base, "all", shader, name=f"noconn-{len(case)}")
                status = self.wait_exit(prog)
                err = prog.stderr()
                self.assertEqual(status, 1, tail(err))
                headline, causes = error_report(err)
                self.assertEqual(headline, "Error: failed to connect to Wayland display", tail(err))
                self.assertTrue(causes, f"no cause under 'Caused by:':\n{tail(err)}")
                self.assert_no_sanitizer_report(prog)


class BrokenShaders(E2ETestCase):
    CASES = {
        "GLSL": ("broken.frag", """\
void main() {
    gl_FragColor = vec4(undeclared_thing_x7, 0.0, 0.0, 1.0);
}
"""),
        "entry-function GLSL": ("broken.glsl", """\
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    fragColor = vec4(undeclared_thing_x7 * fragCoord.x, 0.0, 0.0, 1.0);
}
"""),
        "WGSL": ("broken.wgsl", """\
@fragment
fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    return vec4<f32>(undeclared_thing_x7, uv.y, 0.0, 1.0);
}
"""),
    }

    def test_shader_that_does_not_compile_ends_the_program_with_the_compiler_message(self):
        for lang, (filename, text) in self.CASES.items():
            with self.subTest(lang=lang):
                sway = self.start_sway(outputs=[(160, 120)])
                prog = self.start_program(sway.client_env(), "all", self.shader(filename, text))
                status = self.wait_exit(prog, timeout=self.startup_timeout)
                err = prog.stderr()
                self.assertNotEqual(status, 0, tail(err))
                # The compiler's own error line names the identifier it does not know (an
                # echo of the source alone would not do).
                self.assertTrue(any("undeclared_thing_x7" in line and "error" in line.lower()
                                    for line in err.splitlines()), tail(err))
                self.assert_no_sanitizer_report(prog)
                sway.stop()


class UnpluggedOutput(E2ETestCase):
    def start_on_two_outputs(self, output):
        host = self.start_sway(outputs=[(960, 360)])
        nested = NestedSway(host, n_outputs=2, tag="nested")
        nested.start()
        self.addCleanup(nested.stop)
        names = nested.output_names()
        self.assertEqual(sorted(names), ["WL-1", "WL-2"])
        prog = self.start_program(nested.client_env(), output,
                                  self.shader("resolution.frag", RESOLUTION_GLSL))
        return nested, prog

    def wait_whole_output(self, nested, prog, name):
        w, h = nested.output_size(name)
        want = resolution_colour(w, h)
        self.wait_picture(nested, prog, name,
                          lambda img: near(uniform_colour(img, 2) or (-9,) * 3, want, 2),
                          f"the whole output in {want}")

    def test_every_output_mode_keeps_drawing_on_the_others_and_on_new_outputs(self):
        nested, prog = self.start_on_two_outputs("all")
        for name in ("WL-1", "WL-2"):
            self.wait_whole_output(nested, prog, name)
        nested.unplug("WL-2")
        self.assertTrue(prog.wait_for_stderr(r"output WL-2 (went away|no longer drawn)",
                                             timeout=15), tail(prog.stderr()))
        self.assertTrue(prog.running(), tail(prog.stderr()))
        self.wait_whole_output(nested, prog, "WL-1")
        added = nested.create_output()
        self.wait_whole_output(nested, prog, added)
        self.assertTrue(prog.running(), tail(prog.stderr()))
        self.assertNotIn("Error:", prog.stderr())

    def test_unplugging_the_named_output_ends_the_program_cleanly(self):
        nested, prog = self.start_on_two_outputs("WL-2")
        self.wait_whole_output(nested, prog, "WL-2")
        nested.unplug("WL-2")
        # The compositor closes the layer surface of the output that went away, and that ends the
        # program normally; a frame that never completes must not hang it.
        status = self.wait_exit(prog, timeout=15)
        err = prog.stderr()
        self.assertEqual(status, 0, tail(err))
        self.assertRegex(err, re.compile(r"INFO\s+duskloom::wayland\] layer surface closed$",
                                         re.M))
        self.assertNotIn("Error:", err)


if __name__ == "__main__":
    main()
