"""Shared pieces of the end-to-end tests: finding the program, running it on a private
headless sway, waiting for pictures and log lines.

Run a test file directly with `python3 tests/e2e/test_x.py --binary build-dev/duskloom`, or set
DUSKLOOM_BINARY.
"""

import os
import sys
import tempfile
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "scripts" / "lib"))

from headless_sway import (  # noqa: E402,F401
    BACKGROUND,
    FrameCounter,
    HeadlessSway,
    NestedSway,
    Program,
    is_background,
    near,
    uniform_colour,
)

from headless_phoc import EMPTY as PHOC_EMPTY, HeadlessPhoc  # noqa: E402,F401

BINARY = os.environ.get("DUSKLOOM_BINARY")

# Findings of the sanitizers in the program's standard error fail any test.
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")

# Draws (resolution.x / 2048, resolution.y / 2048, 0.25): each output shows its own size.
RESOLUTION_GLSL = """\
uniform vec2 resolution;
void main() {
    gl_FragColor = vec4(resolution / 2048.0, 0.25, 1.0);
}
"""


def resolution_colour(width, height):
    return (round(width / 2048 * 255), round(height / 2048 * 255), round(0.25 * 255))


# The Vulkan loader otherwise also loads the hardware drivers, which find no device here, leak a
# little while probing and are unloaded before the leak check, so that no suppression can name
# them. The machines that run these tests draw with Mesa's software driver anyway.
SOFTWARE_VULKAN_ICD = Path("/usr/share/vulkan/icd.d/lvp_icd.json")


def program_env(base_env):
    env = dict(base_env)
    if SOFTWARE_VULKAN_ICD.exists() and not (env.get("VK_ICD_FILENAMES")
                                              or env.get("VK_DRIVER_FILES")):
        env["VK_ICD_FILENAMES"] = str(SOFTWARE_VULKAN_ICD)
    # The leak check at exit does not take thread-local storage as roots, as in the test
    # programs (tests/support/gpu_environment.cpp): its walk over the blocks that the drivers'
    # libraries allocate there on demand sometimes reads a stale block and crashes ("Tracer
    # caught signal 11"). The program keeps nothing in thread-local storage.
    opts = env.get("LSAN_OPTIONS", "")
    env["LSAN_OPTIONS"] = f"{opts}:use_tls=0" if opts else "use_tls=0"
    env.pop("DUSKLOOM_LOG", None)
    env.pop("DUSKLOOM_RENDER_SCALE", None)
    env["DUSKLOOM_LOG_STYLE"] = "never"
    return env


class E2ETestCase(unittest.TestCase):
    """Each test gets its own scratch directory; compositors and programs it starts are
    stopped when the test ends, whatever its outcome."""

    startup_timeout = 45.0  # the sanitized build with a software GPU starts slowly
    binary = None  # the program under test when a test class runs another one than BINARY

    def program(self):
        return self.binary or BINARY

    def setUp(self):
        if not self.program():
            self.skipTest("no program given (--binary or DUSKLOOM_BINARY)")
        self.scratch = Path(tempfile.mkdtemp(prefix="duskloom-e2e-"))
        os.chmod(self.scratch, 0o755)
        self.addCleanup(self._remove_scratch)

    def _remove_scratch(self):
        import shutil

        shutil.rmtree(self.scratch, ignore_errors=True)

    def start_sway(self, outputs=((640, 480),), **kw):
        sway = HeadlessSway(outputs=outputs, tag=self.id().rsplit(".", 1)[-1][:40], **kw)
        sway.start()
        self.addCleanup(sway.stop)
        return sway

    def start_compositor(self, kind, outputs=((640, 480),), **kw):
        """A private headless compositor of `kind` (a class with start, stop, client_env and
        screenshot, as HeadlessSway and HeadlessPhoc have), stopped when the test ends."""
        compositor = kind(outputs=outputs, tag=self.id().rsplit(".", 1)[-1][:40], **kw)
        compositor.start()
        self.addCleanup(compositor.stop)
        return compositor

    def start_phoc(self, outputs=((640, 480),)):
        return self.start_compositor(HeadlessPhoc, outputs)

    def shader(self, name, text):
        path = self.scratch / name
        path.write_text(text)
        return path

    def start_program(self, env, output, shader, *args, log=None, wayland_debug=False,
                      name="duskloom", extra_env=None):
        env = program_env(env)
        env.update(extra_env or {})
        # Compiled shaders are cached per test, never in the user's cache folder.
        env.setdefault("XDG_CACHE_HOME", str(self.scratch / "cache"))
        if log:
            env["DUSKLOOM_LOG"] = log
        if wayland_debug:
            env["WAYLAND_DEBUG"] = "client"
        prog = Program([self.program(), *args, output, shader], env, self.scratch, name)
        prog.start()
        self.addCleanup(self._stop_and_check, prog)
        return prog

    def _stop_and_check(self, prog):
        prog.stop()
        self.assert_no_sanitizer_report(prog)

    def assert_no_sanitizer_report(self, prog):
        err = prog.stderr()
        for mark in SANITIZER_MARKS:
            if mark in err:
                self.fail(f"sanitizer report in the program's output:\n{tail(err, 60)}")

    def wait_picture(self, sway, prog, output, predicate, what, timeout=None):
        """Screenshots `output` until predicate(image) holds; fails early if the program ends."""
        deadline = time.monotonic() + (timeout or self.startup_timeout)
        img = None
        while time.monotonic() < deadline:
            img = sway.screenshot(output)
            if predicate(img):
                return img
            if not prog.running():
                self.fail(f"the program ended with status {prog.proc.returncode} while waiting "
                          f"for {what} on {output}:\n{tail(prog.stderr())}")
            time.sleep(0.1)
        colour = uniform_colour(img, tol=2) if img else None
        self.fail(f"timed out waiting for {what} on {output} (picture: "
                  f"{colour or describe(img)}); program output:\n{tail(prog.stderr())}")

    def wait_drawn(self, sway, prog, output, timeout=None):
        """Waits until something other than sway's empty background shows on `output`."""
        return self.wait_picture(sway, prog, output,
                                 lambda img: not is_background(img.getpixel((img.width // 2,
                                                                              img.height // 2))),
                                 "a first frame", timeout)

    def wait_uniform(self, compositor, prog, output, want):
        """Waits until the whole of `output` shows the colour `want`."""
        return self.wait_picture(compositor, prog, output,
                                 lambda img: near(uniform_colour(img, 2) or (-9,) * 3, want, 2),
                                 f"the whole output in {want}")

    def wait_exit(self, prog, timeout=20.0):
        status = prog.wait(timeout)
        if status is None:
            self.fail(f"the program is still running after {timeout} s:\n{tail(prog.stderr())}")
        return status

    def stop_cleanly(self, prog):
        """SIGTERM ends the program with status 0 and no error."""
        prog.proc.terminate()
        status = self.wait_exit(prog, timeout=10)
        err = prog.stderr()
        self.assertEqual(status, 0, tail(err))
        self.assertIn("asked to stop", err)
        self.assertNotIn("Error:", err)

    def assert_connection_closed(self, prog, headlines=("Error: event dispatch",)):
        """The program ends with the report of a compositor that went away."""
        status = self.wait_exit(prog)
        err = prog.stderr()
        self.assertEqual(status, 1, tail(err))
        headline, causes = error_report(err)
        self.assertIn(headline, headlines, tail(err))
        self.assertEqual(causes[:2], ["    0: the compositor closed the connection",
                                      "    1: Broken pipe"], tail(err))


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


def describe(img):
    if img is None:
        return "none"
    w, h = img.size
    pts = [(0, 0), (w - 1, 0), (w // 2, h // 2), (0, h - 1), (w - 1, h - 1)]
    return ", ".join(f"{p}={img.getpixel(p)}" for p in pts)


def tail(text, n=40):
    lines = text.splitlines()
    return "\n".join(lines[-n:]) if lines else "(nothing)"


def main():
    global BINARY
    argv = list(sys.argv)
    if "--binary" in argv:
        i = argv.index("--binary")
        BINARY = argv[i + 1]
        del argv[i:i + 2]
    if BINARY:
        BINARY = str(Path(BINARY).resolve())
    unittest.main(argv=argv, verbosity=2)
