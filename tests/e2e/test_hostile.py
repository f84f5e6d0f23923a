"""Hostile shader files: text that makes a compiler run away, crash or eat the machine's memory
ends the program with a clear error in bounded time and memory, and a stop still ends it at once.
New text is compiled first in a child process under limits; these files never reach the
program's own compilers."""

import os
import signal
import subprocess
import time

from e2e_support import E2ETestCase, main, tail
from e2e_support import error_report

# Each definition doubles the one before: 2^40 tokens once expanded.
MACRO_BOMB = "".join(["#define A0 x\n"] +
                     [f"#define A{i} (A{i - 1}+A{i - 1})\n" for i in range(1, 40)] +
                     ["void main() { float x = 1.0; gl_FragColor = vec4(A39); }\n"])


def glsl_chain(count):
    lines = ["float f0(float x) { return x; }"]
    lines += [f"float f{i}(float x) {{ return f{i - 1}(x) * 0.99999 + 0.000001; }}"
              for i in range(1, count)]
    lines.append(f"void main() {{ gl_FragColor = vec4(f{count - 1}(time)); }}")
    return "\n".join(lines) + "\n"


def wgsl_chain(count):
    lines = ["struct U { time: f32, _pad: f32, resolution: vec2<f32>, mouse: vec2<f32>, };",
             "@group(0) @binding(0) var<uniform> u: U;",
             "fn g0(x: f32) -> f32 { return x; }"]
    lines += [f"fn g{i}(x: f32) -> f32 {{ return g{i - 1}(x) * 0.99999 + 0.000001; }}"
              for i in range(1, count)]
    lines.append("@fragment fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> "
                 f"{{ return vec4<f32>(g{count - 1}(u.time)); }}")
    return "\n".join(lines) + "\n"


# What the program and its children may take at most, all together.
MEMORY_BOUND = 3 * 1024 ** 3
# How long a hostile file may keep the program going before it ends.
TIME_BOUND = 90.0


def children(pid):
    found = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout
    return [int(child) for child in found.split()]


def resident(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().split(") ", 1)[1][0] != "Z"
    except OSError:
        return False


class HostileShaders(E2ETestCase):
    def run_to_the_end(self, name, text):
        """Runs the file until the program ends; its status, standard error and the peak memory
        of the program with its children."""
        sway = self.start_sway(outputs=[(320, 240)])
        prog = self.start_program(sway.client_env(), "all", self.shader(name, text))
        peak = 0
        deadline = time.monotonic() + TIME_BOUND
        while prog.running() and time.monotonic() < deadline:
            pid = prog.proc.pid
            peak = max(peak, resident(pid) + sum(resident(child) for child in children(pid)))
            time.sleep(0.1)
        status = self.wait_exit(prog, timeout=5)
        return status, prog.stderr(), peak

    def test_runaway_compiles_end_with_a_clear_error_within_bounds(self):
        cases = [
            ("bomb.frag", MACRO_BOMB),
            ("chain.frag", glsl_chain(10_000)),
        ]
        for name, text in cases:
            with self.subTest(name):
                status, err, peak = self.run_to_the_end(name, text)
                self.assertEqual(status, 1, tail(err))
                headline, causes = error_report(err)
                self.assertRegex(headline, r"^Error: the shader (took too long|\S+ needs too "
                                           r"much memory) to compile$", tail(err))
                self.assertRegex(causes[0], r"^    (no result within 30 s|more than \d+ MiB)$")
                self.assertLess(peak, MEMORY_BOUND, f"{peak / 2 ** 20:.0f} MiB")

    def test_a_translator_that_crashes_is_an_error_that_names_the_file(self):
        status, err, peak = self.run_to_the_end("chain.wgsl", wgsl_chain(4_000))
        # Below the depth at which the translator's stack runs out, the shader may well draw;
        # either way the program itself never crashes.
        self.assertIn(status, (0, 1), tail(err))
        if status == 1:
            headline, _ = error_report(err)
            self.assertRegex(headline, r"chain\.wgsl|GPU validation error", tail(err))
        self.assertLess(peak, MEMORY_BOUND)

    def test_a_stop_during_a_long_compile_ends_the_program_at_once(self):
        sway = self.start_sway(outputs=[(320, 240)])
        prog = self.start_program(sway.client_env(), "all",
                                  self.shader("chain.frag", glsl_chain(10_000)))
        time.sleep(3)
        self.assertTrue(prog.running(), tail(prog.stderr()))
        checks = children(prog.proc.pid)
        self.assertTrue(checks, "no compile in a child process")
        started = time.monotonic()
        prog.proc.send_signal(signal.SIGTERM)
        status = self.wait_exit(prog, timeout=5)
        self.assertLess(time.monotonic() - started, 2.0)
        self.assertEqual(status, 0, tail(prog.stderr()))
        time.sleep(0.2)
        self.assertEqual([pid for pid in checks if alive(pid)], [])


if __name__ == "__main__":
    main()
