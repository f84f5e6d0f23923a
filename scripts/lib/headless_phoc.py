"""A private headless phoc (phosh's wlroots compositor) for the end-to-end tests.

phoc runs as root, on the headless backend with the pixman renderer, with outputs HEADLESS-1,
HEADLESS-2, ... sized by its configuration file. It ends when the command given with -E ends,
so that command announces the socket and then sleeps until phoc is stopped. It has no seat
here (no input devices), and draws an output with nothing on it black.
"""

import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from headless_sway import _live, _set_parent_death_signal  # noqa: F401

EMPTY = (0, 0, 0)  # what phoc shows on an output with nothing on it
DIR_PREFIX = "duskloom-phoc-"


class PhocError(RuntimeError):
    pass


class HeadlessPhoc:
    """outputs: sizes (width, height) of HEADLESS-1, HEADLESS-2, ..., laid out left to right."""

    def __init__(self, outputs=((640, 480),), tag="phoc"):
        self.sizes = list(outputs)
        self.tag = tag
        self.proc = None
        self.base = None
        self.runtime_dir = None
        self.socket = None

    def start(self, timeout=20.0):
        self.base = Path(tempfile.mkdtemp(prefix=f"{DIR_PREFIX}{self.tag}-"))
        self.runtime_dir = self.base / "run"
        self.runtime_dir.mkdir(mode=0o700)
        ready = self.runtime_dir / "ready"
        config = self.base / "phoc.ini"
        config.write_text(self._config())
        self.log_path = self.base / "phoc.log"
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.runtime_dir),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "WLR_BACKENDS": "headless",
            "WLR_RENDERER": "pixman",
            "WLR_LIBINPUT_NO_DEVICES": "1",
            "WLR_HEADLESS_OUTPUTS": str(max(1, len(self.sizes))),
            "GSETTINGS_BACKEND": "memory",
        }
        announce = (f'printf %s "$WAYLAND_DISPLAY" > {ready}.tmp && mv {ready}.tmp {ready}; '
                    "exec sleep 100000")
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(["phoc", "-C", str(config), "-E", f"sh -c '{announce}'"],
                                         env=env, stdin=subprocess.DEVNULL, stdout=log,
                                         stderr=subprocess.STDOUT, cwd=self.base,
                                         start_new_session=True,
                                         preexec_fn=_set_parent_death_signal)
        _live.append(self)
        deadline = time.monotonic() + timeout
        while not (ready.exists() and ready.read_text().strip()):
            if self.proc.poll() is not None:
                raise PhocError(f"phoc exited with {self.proc.returncode} before it was ready:\n"
                                + self.log_tail())
            if time.monotonic() > deadline:
                self.stop()
                raise PhocError("phoc was not ready in time:\n" + self.log_tail())
            time.sleep(0.02)
        self.socket = self.runtime_dir / ready.read_text().strip()
        return self

    def _config(self):
        lines = ["[core]", "xwayland=false", ""]
        x = 0
        for i, (w, h) in enumerate(self.sizes):
            lines += [f"[output:HEADLESS-{i + 1}]", f"mode={w}x{h}", f"x={x}", "y=0", ""]
            x += w
        return "\n".join(lines)

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def stop(self):
        if self in _live:
            _live.remove(self)
        if self.proc is not None and self.proc.poll() is None:
            # phoc ends with its -E command; the whole group goes.
            try:
                os.killpg(self.proc.pid, 15)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(timeout=3)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, 9)
                self.proc.wait()
        if self.base is not None:
            shutil.rmtree(self.base, ignore_errors=True)
            self.base = None

    def client_env(self, base=None):
        env = dict(os.environ if base is None else base)
        for var in ("WAYLAND_SOCKET", "DISPLAY", "WAYLAND_DEBUG", "SWAYSOCK"):
            env.pop(var, None)
        env["WAYLAND_DISPLAY"] = str(self.socket)
        env["XDG_RUNTIME_DIR"] = str(self.runtime_dir)
        return env

    def screenshot(self, output, path=None):
        """Captures one output with grim; returns an RGB PIL image."""
        from PIL import Image

        target = Path(path) if path else self.base / f"shot-{output}.png"
        r = subprocess.run(["grim", "-o", output, str(target)], env=self.client_env(),
                           capture_output=True, text=True, timeout=20)
        if r.returncode != 0:
            raise PhocError(f"grim -o {output} failed: {r.stderr.strip()}")
        with Image.open(target) as img:
            img.load()
            return img.convert("RGB")

    def log_tail(self, n=40):
        try:
            return "\n".join(self.log_path.read_text(errors="replace").splitlines()[-n:])
        except OSError:
            return ""
