"""What the private compositors that run in a process group of their own (phoc, KWin) share:
their scratch folder and runtime directory, the environment for clients, stopping the whole
group, and the tail of their log."""

import os
import shutil
import subprocess

from headless_sway import _live


class PrivateCompositor:
    """Subclasses start the compositor in `start()`, setting `proc` (a session leader), `base`
    (a scratch folder removed on stop), `runtime_dir`, `socket` and `log_path`."""

    # How long the group may take to end after SIGTERM before it is killed.
    stop_timeout = 5

    def __init__(self, outputs, tag):
        self.sizes = list(outputs)
        self.tag = tag
        self.proc = None
        self.base = None
        self.runtime_dir = None
        self.socket = None
        self.log_path = None

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def stop(self):
        if self in _live:
            _live.remove(self)
        if self.proc is not None and self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, 15)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(timeout=self.stop_timeout)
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

    def log_tail(self, n=40):
        try:
            return "\n".join(self.log_path.read_text(errors="replace").splitlines()[-n:])
        except (OSError, AttributeError):
            return ""
