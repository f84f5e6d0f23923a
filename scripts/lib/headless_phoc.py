"""A private headless phoc (phosh's wlroots compositor) for the end-to-end tests.

phoc runs as root, on the headless backend with the pixman renderer, with outputs HEADLESS-1,
HEADLESS-2, ... sized by its configuration file. It ends when the command given with -E ends,
so that command announces the socket and then sleeps until phoc is stopped. It has no seat
here (no input devices), and draws an output with nothing on it black.
"""

import os
import subprocess
import tempfile
import time
from pathlib import Path

from headless_sway import _live, _set_parent_death_signal, grim_screenshot
from private_compositor import PrivateCompositor

EMPTY = (0, 0, 0)  # what phoc shows on an output with nothing on it
DIR_PREFIX = "duskloom-phoc-"


class PhocError(RuntimeError):
    pass


class HeadlessPhoc(PrivateCompositor):
    """outputs: sizes (width, height) of HEADLESS-1, HEADLESS-2, ..., laid out left to right."""

    stop_timeout = 3

    def __init__(self, outputs=((640, 480),), tag="phoc"):
        super().__init__(outputs, tag)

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

    def screenshot(self, output, path=None):
        """Captures one output with grim; returns an RGB PIL image."""
        return grim_screenshot(self.client_env(), output,
                               Path(path) if path else self.base / f"shot-{output}.png")


