#!/usr/bin/env python3
"""The sound capture against a real PipeWire server: the private one of
scripts/lib/pipewire_server.py (a null sink as the default output, a null source as the default
input), read through tests/audio/audio_probe, which prints the analysed 512x2 texture as JSON
lines. A tone played into the sink must come back at its bin and amplitude; silence, no server,
no output device and a server that restarts must each read as they should and be said once."""

import argparse
import json
import math
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts" / "lib"))
import pipewire_server  # noqa: E402

PROBE = None
RATE = 48000
BIN = 40
TONE = BIN * RATE / 2048  # 937.5 Hz, the centre of bin 40
AMPLITUDE = 0.05


def expected_byte(magnitude):
    """The analyser's byte of a magnitude: 20 log10, -100..-30 dB onto 0..255."""
    db = 20 * math.log10(magnitude)
    return max(0, min(255, math.floor(255 / 70 * (db + 100))))


def start_probe(env, *args):
    return subprocess.Popen([PROBE, *map(str, args)], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def finish(probe, timeout=30):
    out, err = probe.communicate(timeout=timeout)
    if probe.returncode != 0:
        raise AssertionError(f"audio_probe ended with {probe.returncode}:\n{err}")
    lines = [json.loads(line) for line in out.splitlines()]
    return [line for line in lines if "spectrum" in line], err


def run_probe(env, *args):
    return finish(start_probe(env, *args))


def warnings(err):
    return [line for line in err.splitlines() if "WARN" in line]


class Texture:
    def __init__(self, line):
        self.spectrum, self.waveform = line["spectrum"], line["waveform"]


class Checks(unittest.TestCase):
    def assert_tone(self, line, what):
        t = Texture(line)
        peak = max(range(512), key=lambda x: t.spectrum[x])
        self.assertEqual(peak, BIN, f"{what}: peak at bin {peak}")
        # A sine at a bin's centre through the Blackman window: A/2 times 0.42 at the bin, 0.25
        # one bin off, 0.04 two off, nothing further out (but the 16-bit tone's noise).
        for offset, share in ((0, 0.42), (1, 0.25), (2, 0.04)):
            for x in (BIN - offset, BIN + offset):
                self.assertAlmostEqual(t.spectrum[x], expected_byte(AMPLITUDE / 2 * share),
                                       delta=2, msg=f"{what}: bin {x}")
        far = [v for x, v in enumerate(t.spectrum) if abs(x - BIN) > 4]
        self.assertLessEqual(max(far), 40, f"{what}: spectrum away from the tone")
        # The waveform swings 128 (1 +- A).
        self.assertAlmostEqual(min(t.waveform), math.floor(128 * (1 - AMPLITUDE)), delta=1,
                               msg=f"{what}: waveform low")
        self.assertAlmostEqual(max(t.waveform), math.floor(128 * (1 + AMPLITUDE)), delta=1,
                               msg=f"{what}: waveform high")
        self.assertEqual(line["rate"], RATE)
        self.assertTrue(line["streaming"], what)

    def assert_silent(self, line, what):
        t = Texture(line)
        self.assertEqual(max(t.spectrum), 0, f"{what}: spectrum {t.spectrum[:16]}...")
        self.assertEqual(set(t.waveform), {128}, what)


class WithServer(Checks):
    @classmethod
    def setUpClass(cls):
        cls.server = pipewire_server.PipeWireServer()
        cls.server.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)

    def test_silence_reads_dark_and_says_nothing(self):
        lines, err = run_probe(self.server.env, "--seconds", 2, "--every", 0.5)
        for line in lines:
            self.assert_silent(line, f"nothing playing at {line['t']} s")
        self.assertEqual(warnings(err), [])

    def test_tone_comes_back_and_inactive_reads_silence(self):
        self.server.play_tone(TONE, AMPLITUDE)
        try:
            lines, err = run_probe(self.server.env, "--seconds", 4.5, "--every", 0.25,
                                   "--inactive-from", 2, "--inactive-until", 3)
        finally:
            self.server.stop_tone()
        at = {round(line["t"] * 4) / 4: line for line in lines}
        self.assert_tone(at[1.75], "tone, active")
        self.assertFalse(at[2.75]["streaming"])
        self.assertFalse(at[2.75]["active"])
        self.assert_silent(at[2.75], "tone, inactive")
        self.assert_tone(at[4.25], "tone, active again")
        self.assertEqual(warnings(err), [])

    def test_input_streams_from_the_default_source(self):
        lines, err = run_probe(self.server.env, "--device", "input", "--seconds", 2,
                               "--every", 0.5)
        self.assertTrue(lines[-1]["streaming"])
        self.assertEqual(lines[-1]["rate"], RATE)
        self.assert_silent(lines[-1], "the null source")
        self.assertEqual(warnings(err), [])


class WithoutServer(Checks):
    def test_no_server_reads_silence_and_warns_once(self):
        with tempfile.TemporaryDirectory() as runtime:
            env = {"PATH": "/usr/bin:/bin", "XDG_RUNTIME_DIR": runtime,
                   "PIPEWIRE_RUNTIME_DIR": runtime}
            # Long enough for two retries.
            lines, err = run_probe(env, "--seconds", 5, "--every", 1)
        for line in lines:
            self.assert_silent(line, f"no server at {line['t']} s")
            self.assertFalse(line["streaming"])
        self.assertEqual(len(warnings(err)), 1, err)
        self.assertIn("sound: cannot connect to PipeWire", err)

    def test_no_output_device_warns_once_and_reads_silence(self):
        with pipewire_server.PipeWireServer(sink=False) as server:
            lines, err = run_probe(server.env, "--seconds", 5, "--every", 1)
        for line in lines:
            self.assert_silent(line, f"no output at {line['t']} s")
        self.assertEqual(len(warnings(err)), 1, err)
        self.assertIn("sound: nothing to capture from the default output", err)


class Restart(Checks):
    def test_server_restart_reconnects_and_the_tone_comes_back(self):
        with pipewire_server.PipeWireServer() as server:
            server.play_tone(TONE, AMPLITUDE)
            probe = start_probe(dict(server.env, DUSKLOOM_LOG="info"), "--seconds", 11,
                                "--every", 0.5)
            time.sleep(2.5)
            server.stop()
            time.sleep(1)
            server.start()
            server.play_tone(TONE, AMPLITUDE)
            lines, err = finish(probe)
        at = {round(line["t"] * 2) / 2: line for line in lines}
        self.assert_tone(at[2.0], "before the restart")
        self.assert_silent(at[3.0], "while the server is away")
        self.assert_tone(at[10.5], "after the restart")
        self.assertEqual(len(warnings(err)), 1, err)
        self.assertIn("sound: lost PipeWire", err)
        self.assertEqual(err.count("sound: reconnected"), 1, err)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    args, rest = parser.parse_known_args()
    PROBE = args.probe
    unittest.main(argv=[sys.argv[0], "-v", *rest])
