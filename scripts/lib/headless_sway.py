"""A private headless sway for the end-to-end tests, the benchmark and the demo.

Each `HeadlessSway` gets its own directory under /tmp (runtime dir, config, log), runs
sway as an unprivileged uid (sway refuses to run as root), and exposes the environment a
client needs to connect to it. `NestedSway` runs a second sway as a client of a headless
one, which is the only way to unplug an output at run time. `Program` runs a client (the
program under test) with its standard error captured to a file that can be polled.

Only the standard library and PIL (python3-pil, for pixel checks) are needed.
"""

import atexit
import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

BACKGROUND = (0x3F, 0x3F, 0x3F)  # what sway shows on an output with nothing on it
SWAY_UID = int(os.environ.get("DUSKLOOM_SWAY_UID", "64000"))
DIR_PREFIX = "duskloom-sway-"

_live = []  # every compositor and program still running, stopped at interpreter exit


def _stop_all():
    for thing in list(reversed(_live)):
        try:
            thing.stop()
        except Exception:
            pass


atexit.register(_stop_all)


def _pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _set_parent_death_signal(sig=signal.SIGKILL):
    """preexec_fn: the child dies with the test process even if that one is killed."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, int(sig), 0, 0, 0)


def remove_leftovers():
    """Stops compositors and removes directories left by test processes that no longer run."""
    for d in Path(tempfile.gettempdir()).glob(DIR_PREFIX + "*"):
        try:
            owner = int((d / "owner.pid").read_text())
        except (OSError, ValueError):
            owner = None
        if owner is not None and _pid_alive(owner):
            continue
        if owner is None and time.time() - d.stat().st_mtime < 600:
            continue  # being created right now, or not ours
        try:
            sway_pid = int((d / "sway.pid").read_text())
            cmdline = Path(f"/proc/{sway_pid}/cmdline").read_bytes()
            if str(d).encode() in cmdline:
                os.kill(sway_pid, signal.SIGKILL)
        except (OSError, ValueError):
            pass
        shutil.rmtree(d, ignore_errors=True)


class SwayError(RuntimeError):
    pass


def grim_screenshot(env, output, target):
    """Captures one output of the compositor that `env` names with grim into `target`; returns
    an RGB PIL image."""
    from PIL import Image

    r = subprocess.run(["grim", "-o", output, str(target)], env=env, capture_output=True,
                       text=True, timeout=20)
    if r.returncode != 0:
        raise RuntimeError(f"grim -o {output} failed: {r.stderr.strip()}")
    with Image.open(target) as img:
        img.load()
        return img.convert("RGB")


class HeadlessSway:
    """One sway on the headless backend (or, for `NestedSway`, the wayland backend).

    outputs: sizes (width, height) of the outputs HEADLESS-1, HEADLESS-2, ..., laid out left to
    right. A size of None leaves that output at the backend's default mode.
    """

    backend = "headless"
    output_prefix = "HEADLESS-"

    def __init__(self, outputs=((640, 480),), extra_config="", tag="sway", uid=SWAY_UID):
        self.sizes = list(outputs)
        self.extra_config = extra_config
        self.tag = tag
        self.uid = uid
        self.proc = None
        self.base = None
        self.runtime_dir = None
        self.socket = None

    # ----- life cycle -------------------------------------------------------------------

    def start(self, timeout=15.0):
        remove_leftovers()
        self.base = Path(tempfile.mkdtemp(prefix=f"{DIR_PREFIX}{self.tag}-"))
        (self.base / "owner.pid").write_text(str(os.getpid()))
        os.chmod(self.base, 0o711)
        for parent in Path(tempfile.gettempdir()).resolve().parents:
            # every directory above the runtime dir must be traversable by the sway uid
            if parent != Path("/") and not os.stat(parent).st_mode & 0o001:
                raise SwayError(f"{parent} is not traversable by uid {self.uid}")
        self.runtime_dir = self.base / "run"
        self.runtime_dir.mkdir(mode=0o700)
        as_root = os.geteuid() == 0
        if as_root:
            os.chown(self.runtime_dir, self.uid, self.uid)
        self.ready_file = self.runtime_dir / "ready"
        self.swaysock = self.runtime_dir / "ipc.sock"
        config = self.base / "sway.config"
        config.write_text(self._config())
        os.chmod(config, 0o644)
        self.log_path = self.base / "sway.log"

        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.runtime_dir),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "SWAYSOCK": str(self.swaysock),
            "WLR_RENDERER": "pixman",
            "WLR_LIBINPUT_NO_DEVICES": "1",
        }
        env.update(self._backend_env())
        cmd = ["sway", "-c", str(config)]
        if as_root:
            cmd = ["setpriv", f"--reuid={self.uid}", f"--regid={self.uid}", "--clear-groups",
                   "--pdeathsig", "KILL", *cmd]
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                         stderr=subprocess.STDOUT, cwd=self.base,
                                         start_new_session=True)
        (self.base / "sway.pid").write_text(str(self.proc.pid))
        _live.append(self)

        deadline = time.monotonic() + timeout
        while True:
            if self.ready_file.exists():
                name = self.ready_file.read_text().strip()
                if name:
                    self.socket = self.runtime_dir / name
                    break
            if self.proc.poll() is not None:
                raise SwayError(f"sway exited with {self.proc.returncode} before it was ready:\n"
                                + self.log_tail())
            if time.monotonic() > deadline:
                self.stop()
                raise SwayError("sway was not ready in time:\n" + self.log_tail())
            time.sleep(0.02)
        self._wait_outputs(deadline)
        return self

    def _wait_outputs(self, deadline):
        # The config's output modes are applied before the exec lines run, but make sure the
        # outputs report them before anyone takes a picture.
        want = {f"{self.output_prefix}{i + 1}": s for i, s in enumerate(self.sizes) if s}
        while True:
            have = {o["name"]: (o["rect"]["width"], o["rect"]["height"]) for o in self.outputs()}
            if all(have.get(n) == tuple(s) for n, s in want.items()):
                return
            if time.monotonic() > deadline:
                raise SwayError(f"outputs are {have}, expected {want}")
            time.sleep(0.05)

    def stop(self):
        if self in _live:
            _live.remove(self)
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=3)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.base is not None:
            shutil.rmtree(self.base, ignore_errors=True)
            self.base = None

    def kill(self):
        """Ends the compositor abruptly, as a crash would."""
        self.proc.kill()
        self.proc.wait()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # ----- configuration -----------------------------------------------------------------

    def _backend_env(self):
        return {"WLR_BACKENDS": "headless",
                "WLR_HEADLESS_OUTPUTS": str(max(1, len(self.sizes)))}

    def _config(self):
        lines = [
            "xwayland disable",
            "swaybg_command -",
            "default_border none",
            "default_floating_border none",
            "focus_follows_mouse no",
        ]
        x = 0
        for i, size in enumerate(self.sizes):
            if size:
                w, h = size
                lines.append(f"output {self.output_prefix}{i + 1} mode {w}x{h} position {x} 0")
                x += w
        lines.append(self.extra_config)
        # Readiness: sway runs exec lines once it listens on its socket.
        lines.append(f"exec printf %s \"$WAYLAND_DISPLAY\" > {self.runtime_dir}/ready.tmp"
                     f" && mv {self.runtime_dir}/ready.tmp {self.ready_file}")
        return "\n".join(lines) + "\n"

    # ----- talking to it -----------------------------------------------------------------

    def client_env(self, base=None):
        """The environment for a client of this compositor (the process's own by default)."""
        env = dict(os.environ if base is None else base)
        for var in ("WAYLAND_SOCKET", "DISPLAY", "WAYLAND_DEBUG"):
            env.pop(var, None)
        env["WAYLAND_DISPLAY"] = str(self.socket)
        env["XDG_RUNTIME_DIR"] = str(self.runtime_dir)
        env["SWAYSOCK"] = str(self.swaysock)
        return env

    def swaymsg(self, *args, check=True):
        r = subprocess.run(["swaymsg", "-s", str(self.swaysock), "-r", *args],
                           capture_output=True, text=True, timeout=10)
        if check and r.returncode != 0:
            raise SwayError(f"swaymsg {' '.join(args)} failed: {r.stdout}{r.stderr}")
        try:
            return json.loads(r.stdout) if r.stdout.strip() else None
        except json.JSONDecodeError:
            return r.stdout

    def outputs(self):
        return self.swaymsg("-t", "get_outputs")

    def output_names(self):
        return [o["name"] for o in self.outputs()]

    def output_size(self, name):
        for o in self.outputs():
            if o["name"] == name:
                return o["rect"]["width"], o["rect"]["height"]
        raise SwayError(f"no output {name}")

    def create_output(self, timeout=5.0):
        """Adds an output (create_output) and returns its name once sway lists it."""
        before = set(self.output_names())
        self.swaymsg("create_output")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            new = set(self.output_names()) - before
            if new:
                return new.pop()
            time.sleep(0.05)
        raise SwayError("create_output added no output")

    def set_mode(self, name, width, height):
        self.swaymsg(f"output {name} mode {width}x{height}")

    def screenshot(self, output, path=None):
        """Captures one output with grim; returns an RGB PIL image."""
        return grim_screenshot(self.client_env(), output,
                               Path(path) if path else self.base / f"shot-{output}.png")

    def sample(self, x, y, size=4):
        """The colour at layout position (x, y), from a tiny region capture (cheap to poll)."""
        from PIL import Image

        target = self.base / f"sample-{x}-{y}.png"
        r = subprocess.run(["grim", "-g", f"{x},{y} {size}x{size}", str(target)],
                           env=self.client_env(), capture_output=True, text=True, timeout=20)
        if r.returncode != 0:
            raise SwayError(f"grim -g failed: {r.stderr.strip()}")
        with Image.open(target) as img:
            return img.convert("RGB").getpixel((size // 2, size // 2))

    def output_rect(self, name):
        for o in self.outputs():
            if o["name"] == name:
                r = o["rect"]
                return r["x"], r["y"], r["width"], r["height"]
        raise SwayError(f"no output {name}")

    def wait_for_picture(self, output, predicate, timeout=20.0, interval=0.1):
        """Screenshots `output` until predicate(image) holds; returns the last image either way."""
        deadline = time.monotonic() + timeout
        while True:
            img = self.screenshot(output)
            if predicate(img) or time.monotonic() > deadline:
                return img
            time.sleep(interval)

    def log_tail(self, n=40):
        try:
            return "\n".join(self.log_path.read_text(errors="replace").splitlines()[-n:])
        except OSError:
            return ""


class NestedSway(HeadlessSway):
    """A sway whose outputs are windows (WL-1, WL-2, ...) on a host sway.

    Closing one of those windows on the host unplugs that output from this compositor.
    """

    backend = "wayland"
    output_prefix = "WL-"

    def __init__(self, host, n_outputs=2, extra_config="", tag="nested", uid=SWAY_UID):
        super().__init__(outputs=[None] * n_outputs, extra_config=extra_config, tag=tag, uid=uid)
        self.host = host
        self.n_outputs = n_outputs

    def _backend_env(self):
        return {"WLR_BACKENDS": "wayland", "WLR_WL_OUTPUTS": str(self.n_outputs),
                "WAYLAND_DISPLAY": str(self.host.socket)}

    def host_windows(self):
        """{output name: (width, height)} of this compositor's windows on the host."""
        found = {}

        def walk(node):
            if node.get("app_id") == "wlroots" and (node.get("name") or "").startswith("wlroots - "):
                found[node["name"][len("wlroots - "):]] = (node["rect"]["width"],
                                                          node["rect"]["height"])
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.host.swaymsg("-t", "get_tree"))
        return found

    def _wait_outputs(self, deadline):
        # The outputs start at the backend's default size and take their window's size once
        # the host has laid the windows out.
        while True:
            have = {o["name"]: (o["rect"]["width"], o["rect"]["height"]) for o in self.outputs()}
            windows = self.host_windows()
            if len(have) == self.n_outputs and have == windows:
                return
            if time.monotonic() > deadline:
                raise SwayError(f"nested outputs {have}, host windows {windows}")
            time.sleep(0.05)

    def unplug(self, output):
        """Closes the host window that is `output` of this compositor."""
        self.host.swaymsg(f'[app_id="^wlroots$" title="^wlroots - {output}$"] kill')


def is_background(pixel, tol=2):
    return all(abs(c - b) <= tol for c, b in zip(pixel, BACKGROUND))


def near(pixel, expected, tol):
    return all(abs(int(c) - int(e)) <= tol for c, e in zip(pixel, expected))


def uniform_colour(img, tol=0):
    """The colour of an image whose pixels all agree within tol, else None."""
    lo, hi = zip(*img.getextrema())
    if all(h - l <= tol for l, h in zip(lo, hi)):
        return tuple((l + h) // 2 for l, h in zip(lo, hi))
    return None


def cpu_seconds(pid):
    """utime + stime of a process (all its threads), from /proc/PID/stat."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    return ticks / os.sysconf("SC_CLK_TCK")


class Program:
    """A client process with standard error in a file, polled by the helpers below."""

    def __init__(self, argv, env, workdir, name="program"):
        self.argv = [str(a) for a in argv]
        self.env = env
        self.stderr_path = Path(workdir) / f"{name}.stderr"
        self.stdout_path = Path(workdir) / f"{name}.stdout"
        self.proc = None
        self.started_at = None

    def start(self):
        with open(self.stderr_path, "wb") as err, open(self.stdout_path, "wb") as out:
            self.started_at = time.monotonic()
            self.proc = subprocess.Popen(self.argv, env=self.env, stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=err,
                                         preexec_fn=_set_parent_death_signal)
        _live.append(self)
        return self

    @property
    def pid(self):
        return self.proc.pid

    def running(self):
        return self.proc.poll() is None

    def stderr(self):
        try:
            return self.stderr_path.read_text(errors="replace")
        except OSError:
            return ""

    def wait_for_stderr(self, pattern, timeout=30.0, interval=0.05):
        """Waits until standard error matches `pattern` (a regex); returns the match or None.

        Returns None early when the process has ended without it.
        """
        rx = re.compile(pattern, re.M)
        deadline = time.monotonic() + timeout
        while True:
            m = rx.search(self.stderr())
            if m:
                return m
            if not self.running():
                m = rx.search(self.stderr())
                return m
            if time.monotonic() > deadline:
                return None
            time.sleep(interval)

    def wait(self, timeout):
        """Waits for the process to end; returns its status, or None if it is still running."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self, timeout=5.0):
        """SIGTERM, then SIGKILL; returns the exit status (negative for a signal)."""
        if self in _live:
            _live.remove(self)
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode

    def cpu_seconds(self):
        """utime + stime of the running process (all its threads), from /proc."""
        return cpu_seconds(self.pid)

    def status_field(self, key):
        """A field of /proc/PID/status, e.g. VmHWM, in kB."""
        for line in Path(f"/proc/{self.pid}/status").read_text().splitlines():
            if line.startswith(key + ":"):
                return int(line.split()[1])
        return None


class FrameCounter:
    """Counts the buffers a client presents, per wl_surface, from its WAYLAND_DEBUG trace.

    With WAYLAND_DEBUG=client, libwayland-client writes every request and event to standard
    error; each presented frame is one wl_surface.attach of a buffer, and it reaches the
    compositor with the next wl_surface.commit of that surface: a frame's time is that commit's.
    (EGL clients attach before their pixels are written and commit once they are.) Surfaces are
    mapped to outputs through the get_layer_surface request and the outputs' wl_output.name
    events.
    """

    STAMP = re.compile(r"^\[\s*(\d+)\.(\d+)\]")
    WRAP_MS = 2**32 / 1000.0
    ATTACH = re.compile(r"^\[\s*\d+\.\d+\]\s+-> wl_surface@(\d+)\.attach\(wl_buffer@\d+")
    COMMIT = re.compile(r"^\[\s*\d+\.\d+\]\s+-> wl_surface@(\d+)\.commit\(\)")
    GET_LAYER = re.compile(r"-> zwlr_layer_shell_v1@\d+\.get_layer_surface\("
                           r"new id zwlr_layer_surface_v1@\d+, wl_surface@(\d+), "
                           r"(?:wl_output@(\d+)|nil)")
    OUTPUT_NAME = re.compile(r"wl_output@(\d+)\.name\(\"([^\"]*)\"\)")
    XDG_NAME = re.compile(r"zxdg_output_v1@(\d+)\.name\(\"([^\"]*)\"\)")
    XDG_GET = re.compile(r"get_xdg_output\(new id zxdg_output_v1@(\d+), wl_output@(\d+)\)")

    def __init__(self, text):
        self.attaches = {}  # surface id -> list of timestamps (ms, wrapping counter)
        attached = set()  # surfaces with a buffer attached and not yet committed
        self.surface_output = {}
        output_names = {}
        xdg_to_output = {}
        offset = 0.0  # the trace's clock is 32-bit microseconds and wraps every 71 minutes
        prev = None
        for line in text.splitlines():
            m = self.STAMP.match(line)
            if m:
                t = int(m.group(1)) + int(m.group(2)) / 1000.0 + offset
                if prev is not None and t < prev - 1e6:
                    offset += self.WRAP_MS
                    t += self.WRAP_MS
                prev = t
            m = self.ATTACH.match(line)
            if m:
                attached.add(m.group(1))
                continue
            m = self.COMMIT.match(line)
            if m:
                if m.group(1) in attached:
                    attached.discard(m.group(1))
                    self.attaches.setdefault(m.group(1), []).append(prev)
                continue
            m = self.GET_LAYER.search(line)
            if m:
                self.surface_output[m.group(1)] = m.group(2)
                continue
            m = self.OUTPUT_NAME.search(line)
            if m:
                output_names[m.group(1)] = m.group(2)
                continue
            m = self.XDG_GET.search(line)
            if m:
                xdg_to_output[m.group(1)] = m.group(2)
                continue
            m = self.XDG_NAME.search(line)
            if m and m.group(1) in xdg_to_output:
                output_names.setdefault(xdg_to_output[m.group(1)], m.group(2))
        self.output_names = output_names

    def frames_by_output(self):
        """{output name (or surface id): [attach timestamps in ms]} for the layer surfaces."""
        out = {}
        for surface, times in self.attaches.items():
            if surface not in self.surface_output:
                continue
            wl_output = self.surface_output[surface]
            name = self.output_names.get(wl_output, f"surface@{surface}") if wl_output \
                else f"surface@{surface}"
            out[name] = times
        return out

    @classmethod
    def now(cls):
        """The trace clock's reading for this moment (wall clock, in the trace's units)."""
        return (time.time_ns() // 1000 % 2**32) / 1000.0

    @classmethod
    def after(cls, t, reading):
        """`reading` (from now()) unwrapped to the first value not earlier than trace time t."""
        return t + (reading - t) % cls.WRAP_MS

    @staticmethod
    def count_between(times, t0, t1):
        return sum(1 for t in times if t0 <= t < t1)
