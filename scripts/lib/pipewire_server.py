"""A private PipeWire server for the sound tests and the benchmark.

`PipeWireServer` runs `pipewire` with a small configuration of its own (a null sink "test-sink"
that drives the graph and is the default output, and a null source "test-source", the default
input, which gives silence) and a session manager (`wireplumber` under a session bus of its own),
all in a private XDG_RUNTIME_DIR, so that nothing of a system-wide server is touched. Its `env` is
what a client needs to connect. Tones are played into the sink with `pw-cat`. Everything it starts runs in process groups of its own and
is killed at the end, also when the block raises.

Only the standard library is needed. From the command line, for manual tries:

    python3 scripts/lib/pipewire_server.py [--tone HZ] [--amplitude A] -- CMD ARGS...

runs CMD with the server's environment (while the tone plays, if asked for) and exits with its
status.
"""

import argparse
import ctypes
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave
from pathlib import Path

SINK = "test-sink"
SOURCE = "test-source"
RATE = 48000

CONFIG = """\
context.properties = {
    support.dbus = false
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = %(rate)d
    default.clock.allowed-rates = [ %(rate)d ]
    mem.mlock-all = false
    log.level = 2
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-profiler }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access args = { } }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
]
context.objects = [
%(sink_object)s
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = %(source)s
            node.description = "Test source"
            media.class = Audio/Source/Virtual
            audio.channels = 2
            audio.position = [ FL FR ]
            audio.rate = %(rate)d
            node.driver = true
            object.linger = true
        }
    }
]
"""


SINK_OBJECT = """\
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = %(sink)s
            node.description = "Test sink"
            media.class = Audio/Sink
            audio.channels = 2
            audio.position = [ FL FR ]
            audio.rate = %(rate)d
            node.driver = true
            object.linger = true
        }
    }"""


class PipeWireError(RuntimeError):
    pass


def _die_with_parent():
    """preexec_fn: a new session, and the child is killed if the test process dies first."""
    os.setsid()
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, int(signal.SIGKILL), 0, 0, 0)


def _kill_group(process, timeout=5.0):
    """Ends a child started in a session of its own, with everything it started."""
    if process is None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            break
        try:
            process.wait(timeout=timeout)
            break
        except subprocess.TimeoutExpired:
            continue
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        pass
    # The group may outlive its leader (a bus daemon); make sure nothing of it stays.
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def write_tone(path, frequency, amplitude=0.5, seconds=120, rate=RATE):
    """A 16-bit stereo WAV of a sine. The shortest block of whole seconds that holds whole
    cycles (at most 10 s) is computed and repeated, so that e.g. 1000 Hz or 937.5 Hz loops
    without a seam."""
    block = next((k for k in range(1, 11) if abs(frequency * k - round(frequency * k)) < 1e-9), 1)
    frames = []
    for n in range(rate * block):
        value = int(round(32767 * amplitude * math.sin(2 * math.pi * frequency * n / rate)))
        frames.append(struct.pack("<hh", value, value))
    chunk = b"".join(frames)
    with wave.open(str(path), "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(chunk * max(1, seconds // block))


class PipeWireServer:
    """A context manager; `env` is the environment for clients of the server. Without `sink`
    there is no output device at all (the source is still there)."""

    def __init__(self, log_dir=None, sink=True):
        self.dir = Path(tempfile.mkdtemp(prefix="duskloom-pipewire-"))
        self.runtime = self.dir / "runtime"
        self.runtime.mkdir(mode=0o700)
        self.config = self.dir / "pipewire.conf"
        names = {"rate": RATE, "sink": SINK, "source": SOURCE}
        names["sink_object"] = SINK_OBJECT % names if sink else ""
        self.config.write_text(CONFIG % names)
        self.sink = sink
        self.log_dir = Path(log_dir) if log_dir else self.dir
        self.env = dict(os.environ)
        for key in ("PIPEWIRE_REMOTE", "PIPEWIRE_CORE", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(key, None)
        self.env.update({
            "XDG_RUNTIME_DIR": str(self.runtime),
            "PIPEWIRE_RUNTIME_DIR": str(self.runtime),
            # The session manager keeps state and reads configuration here, not in $HOME.
            "XDG_STATE_HOME": str(self.dir / "state"),
            "XDG_CONFIG_HOME": str(self.dir / "config"),
            "XDG_DATA_HOME": str(self.dir / "data"),
            "HOME": str(self.dir),
        })
        self._server = None
        self._session = None
        self._tones = []

    # -- the server ----------------------------------------------------------------------------

    def start(self, timeout=15.0):
        """Starts the server and the session manager; returns when both are serving."""
        if self._server is not None:
            return
        self._server = self._spawn(["pipewire", "-c", str(self.config)], "pipewire.log")
        self._wait(lambda: self._run(["pw-cli", "info", "0"]), timeout, "the server does not answer")
        self._session = self._spawn(["dbus-run-session", "--", "wireplumber"], "wireplumber.log")
        # The session manager has picked the default nodes once it wrote them to the metadata.
        key, name = ("default.audio.sink", SINK) if self.sink else ("default.audio.source", SOURCE)
        self._wait(lambda: name in (self._run(["pw-metadata", "0", key]) or ""), timeout,
                   f"the session manager picks no {key}")

    def stop(self):
        """Stops the tones, the session manager and the server (a start() brings them back)."""
        for tone in list(self._tones):
            self.stop_tone(tone)
        _kill_group(self._session)
        _kill_group(self._server)
        self._session = self._server = None

    def restart(self, pause=0.0):
        self.stop()
        time.sleep(pause)
        self.start()

    def close(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    # -- tones ---------------------------------------------------------------------------------

    def play_tone(self, frequency, amplitude=0.5, target=SINK, seconds=120):
        """Plays a sine into `target` in the background until stop_tone(); returns its handle."""
        path = self.dir / f"tone-{frequency:g}-{amplitude:g}.wav"
        if not path.exists():
            write_tone(path, frequency, amplitude, seconds)
        tone = self._spawn(["pw-cat", "--playback", "--target", target, str(path)],
                           f"pw-cat-{len(self._tones)}.log")
        self._tones.append(tone)
        return tone

    def stop_tone(self, tone=None):
        """Stops one tone (default: the last started)."""
        if not self._tones:
            return
        tone = tone or self._tones[-1]
        _kill_group(tone)
        self._tones.remove(tone)

    # -- helpers -------------------------------------------------------------------------------

    def _spawn(self, argv, log_name):
        log = open(self.log_dir / log_name, "ab")
        try:
            return subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                    stderr=log, preexec_fn=_die_with_parent)
        finally:
            log.close()

    def _run(self, argv):
        try:
            result = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=5)
        except subprocess.TimeoutExpired:
            return None
        return result.stdout if result.returncode == 0 else None

    def _wait(self, ready, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self._server is not None and self._server.poll() is not None:
                raise PipeWireError(f"pipewire ended with status {self._server.returncode}; "
                                    f"see {self.log_dir / 'pipewire.log'}")
            if ready():
                return
            time.sleep(0.1)
        raise PipeWireError(f"{what} after {timeout:g} s; see {self.log_dir}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tone", type=float, help="play a sine of this frequency into the sink")
    parser.add_argument("--amplitude", type=float, default=0.5)
    parser.add_argument("command", nargs="+", help="the command to run with the environment")
    args = parser.parse_args()
    with PipeWireServer() as server:
        if args.tone:
            server.play_tone(args.tone, args.amplitude)
        return subprocess.call(args.command, env=server.env)


if __name__ == "__main__":
    sys.exit(main())
