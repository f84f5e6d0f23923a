"""How the program ends when things go wrong around it: the compositor dies, there is no
compositor, the shader does not compile, an output it draws on is unplugged."""

import os
import re
import time

from e2e_support import (
    RESOLUTION_GLSL,
    E2ETestCase,
    NestedSway,
    error_report,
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


class BadRenderScale(E2ETestCase):
    def test_value_out_of_range_or_not_a_number_is_refused_before_connecting(self):
        # No compositor is reachable: the value is refused before the program looks for one.
        empty_runtime = self.scratch / "runtime"
        empty_runtime.mkdir(mode=0o700)
        base = {k: v for k, v in os.environ.items()
                if k not in ("WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY", "SWAYSOCK")}
        base.update({"XDG_RUNTIME_DIR": str(empty_runtime), "WAYLAND_DISPLAY": "wayland-9"})
        shader = self.shader("simple.frag", SIMPLE_GLSL)
        for i, value in enumerate(("abc", "0", "-1", "1.5", "nan", "0.5x", " 0.5")):
            with self.subTest(value=value):
                prog = self.start_program(base, "all", shader, name=f"scale-{i}",
                                          extra_env={"DUSKLOOM_RENDER_SCALE": value})
                status = self.wait_exit(prog)
                err = prog.stderr()
                self.assertEqual(status, 1, tail(err))
                self.assertEqual(err, f'Error: invalid DUSKLOOM_RENDER_SCALE "{value}": expected '
                                      "a number greater than 0 and at most 1\n")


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


# The bytes that could steer a terminal: C0 controls but tab and line feed, DEL, C1 controls.
TERMINAL_CONTROLS = re.compile(rb"[\x00-\x08\x0b-\x1f\x7f]|\xc2[\x80-\x9f]")
HOSTILE = b"bad\x1b[2J\x00\x01\xc2\x9b\x7f"
HOSTILE_SHOWN = re.escape(b"bad\\x1b[2J\\x00\\x01\\xc2\\x9b\\x7f")
LONG_SUM = b"1.0 + " * 350_000


class HostileShaders(E2ETestCase):
    """A shader file made to flood or steer the terminal: its compile error quotes it escaped
    and a line's worth at a time."""

    GLSL = b"void main() {\n    gl_FragColor = vec4(%s, 0.0, 0.0, 1.0);\n}\n"
    WGSL = (b"@fragment\nfn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {\n"
            b"    return vec4<f32>(%s, uv.y, 0.0, 1.0);\n}\n")
    # name, file text, and a pattern of how the file is quoted
    CASES = {
        "GLSL, a 2 MB line": ("long.frag", GLSL % (LONG_SUM + b"bad"),
                              rb"\n +2 \|     gl_FragColor = vec4\(1\.0 \+ [1.0+ ]*\xe2\x80\xa6\n"),
        "GLSL, control bytes": ("esc.frag", GLSL % HOSTILE, HOSTILE_SHOWN),
        "GLSL, control bytes in the name": ("clear\x1b[2J.frag", GLSL % b"bad",
                                            re.escape(b"clear\\x1b[2J.frag:2: error: 'bad'")),
        "WGSL, a 2 MB line": ("long.wgsl", WGSL % (LONG_SUM + b"bad"),
                              rb"\n +return vec4<f32>\(1\.0 \+ [1.0+ ]*\xe2\x80\xa6\n"),
        "WGSL, a 2 MB name": ("name.wgsl", WGSL % (b"a" * 2_000_000),
                              rb"unresolved value 'a+\xe2\x80\xa6\n"),
        "WGSL, control bytes": ("esc.wgsl", WGSL % HOSTILE, HOSTILE_SHOWN),
    }

    def test_compile_errors_quote_the_file_escaped_and_cut(self):
        sway = self.start_sway(outputs=[(160, 120)])
        for case, (filename, text, shown) in self.CASES.items():
            with self.subTest(case=case):
                path = self.scratch / os.fsdecode(filename)
                path.write_bytes(text)
                prog = self.start_program(sway.client_env(), "all", path,
                                          name=f"hostile-{len(case)}")
                status = self.wait_exit(prog, timeout=self.startup_timeout)
                err = prog.stderr_path.read_bytes()
                self.assertEqual(status, 1, tail(prog.stderr()))
                self.assertIn(b"Error: ", err)
                self.assertRegex(err, shown)
                self.assertIsNone(TERMINAL_CONTROLS.search(err), tail(prog.stderr()))
                widest = max(len(line.decode(errors="replace")) for line in err.split(b"\n"))
                # The log lines about the GPU adapter are the widest of the program's own.
                self.assertLess(widest, 400, tail(prog.stderr()))
                self.assertLess(len(err), 16_000, tail(prog.stderr()))
                self.assert_no_sanitizer_report(prog)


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
