"""A private headless KWin (KDE's compositor) for the KWin checks (scripts/kwin-check.sh).

KWin runs on its virtual backend with outputs Virtual-0, Virtual-1, ..., all of one size, in a
D-Bus session of its own, with its own runtime directory and home. Pictures come from its
ScreenShot2 D-Bus interface, which exists only with OpenGL compositing (here llvmpipe through
KWIN_COMPOSE=O2ES) and which a private KWin lets any client use when
KWIN_SCREENSHOT_NO_PERMISSION_CHECKS is set.

The packaged kwin_wayland carries a file capability (CAP_SYS_NICE) that a container refuses to
execute ("Operation not permitted"); a copy of it has none.
"""

import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from headless_sway import _live, _set_parent_death_signal
from private_compositor import PrivateCompositor

DIR_PREFIX = "duskloom-kwin-"
KWIN = "/usr/bin/kwin_wayland"

# QImage formats KWin hands out, by their number: the image mode and the bytes' order in memory
# (little-endian).
QIMAGE_FORMATS = {
    4: ("RGB", "BGRX"),    # Format_RGB32
    5: ("RGBA", "BGRA"),   # Format_ARGB32
    6: ("RGBA", "BGRA"),   # Format_ARGB32_Premultiplied
    17: ("RGB", "RGBX"),   # Format_RGBX8888
    18: ("RGBA", "RGBA"),  # Format_RGBA8888
    19: ("RGBA", "RGBA"),  # Format_RGBA8888_Premultiplied
}


class KwinError(RuntimeError):
    pass


class HeadlessKwin(PrivateCompositor):
    """outputs: the sizes (width, height) of Virtual-0, Virtual-1, ...; KWin's virtual backend
    gives them all the first size."""

    output_prefix = "Virtual-"

    def __init__(self, outputs=((640, 480),), tag="kwin", scale=None):
        super().__init__(outputs, tag)
        self.scale = scale
        self.bus = None

    def start(self, timeout=60.0):
        self.base = Path(tempfile.mkdtemp(prefix=f"{DIR_PREFIX}{self.tag}-"))
        self.runtime_dir = self.base / "run"
        self.runtime_dir.mkdir(mode=0o700)
        home = self.base / "home"
        home.mkdir()
        binary = self.base / "kwin_wayland"
        shutil.copy(KWIN, binary)  # without the file capability
        bus_file = self.base / "bus"
        self.log_path = self.base / "kwin.log"
        name = "duskloom-kwin"
        width, height = self.sizes[0]
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(home),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "XDG_CONFIG_HOME": str(home / ".config"),
            "KWIN_COMPOSE": "O2ES",
            "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS": "1",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "QT_QPA_PLATFORM": "offscreen",
        }
        args = [str(binary), "--virtual", "--width", str(width), "--height", str(height),
                "--output-count", str(max(1, len(self.sizes))), "--socket", name,
                "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities"]
        if self.scale:
            args += ["--scale", str(self.scale)]
        inner = f'printf %s "$DBUS_SESSION_BUS_ADDRESS" > {bus_file}; exec "$@"'
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(["dbus-run-session", "--", "sh", "-c", inner, "sh", *args],
                                         env=env, stdin=subprocess.DEVNULL, stdout=log,
                                         stderr=subprocess.STDOUT, cwd=self.base,
                                         start_new_session=True,
                                         preexec_fn=_set_parent_death_signal)
        _live.append(self)
        self.socket = self.runtime_dir / name
        deadline = time.monotonic() + timeout
        while True:
            if self.proc.poll() is not None:
                raise KwinError(f"KWin exited with {self.proc.returncode} before it was ready:\n"
                                + self.log_tail())
            if self.socket.exists() and bus_file.exists() and bus_file.read_text().strip():
                self.bus = bus_file.read_text().strip()
                if self._screenshots_ready():
                    return self
            if time.monotonic() > deadline:
                self.stop()
                raise KwinError("KWin was not ready in time:\n" + self.log_tail())
            time.sleep(0.2)

    def _screenshots_ready(self):
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin",
                            "/org/kde/KWin/ScreenShot2", "org.freedesktop.DBus.Properties.Get",
                            "string:org.kde.KWin.ScreenShot2", "string:Version"],
                           env={**os.environ, "DBUS_SESSION_BUS_ADDRESS": self.bus},
                           capture_output=True, text=True, timeout=10)
        return r.returncode == 0

    def screenshot(self, output, path=None):
        """One output through ScreenShot2.CaptureScreen; returns an RGB PIL image."""
        import dbus
        from PIL import Image

        bus = dbus.bus.BusConnection(self.bus)
        shooter = dbus.Interface(bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"),
                                 "org.kde.KWin.ScreenShot2")
        read_end, write_end = os.pipe()
        try:
            # In the output's pixels, also under a fractional scale.
            options = dbus.Dictionary({"native-resolution": dbus.Boolean(True)}, signature="sv")
            info = shooter.CaptureScreen(output, options,
                                         dbus.types.UnixFd(write_end), timeout=20)
            os.close(write_end)
            write_end = -1
            chunks = []
            while True:
                chunk = os.read(read_end, 1 << 20)
                if not chunk:
                    break
                chunks.append(chunk)
        finally:
            if write_end >= 0:
                os.close(write_end)
            os.close(read_end)
            bus.close()
        data = b"".join(chunks)
        width, height = int(info["width"]), int(info["height"])
        stride, fmt = int(info["stride"]), int(info["format"])
        modes = QIMAGE_FORMATS.get(fmt)
        if modes is None:
            raise KwinError(f"screenshot in QImage format {fmt}, which this helper cannot read")
        if len(data) < stride * height:
            raise KwinError(f"screenshot of {len(data)} bytes, {stride * height} expected")
        img = Image.frombuffer(modes[0], (width, height), data, "raw", modes[1], stride, 1)
        img = img.convert("RGB")
        if path:
            img.save(path)
        return img


