"""Draws every example on a private headless sway and saves a small picture of each.

Used by scripts/pictures.sh. Each example (a shader file in the examples folder, or a project
folder, drawn through its main file) gets a compositor of its own with one 1920x1080 output;
once its first frame is on the output it runs for a fixed time, then the output is captured,
scaled to 480x270 and written to OUT_DIR/<example>.png. Pictures of examples that no longer
exist are removed, so the folder always holds exactly one picture per example.

usage: pictures.py BINARY EXAMPLES_DIR OUT_DIR
"""

import re
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from headless_sway import HeadlessSway, Program, is_background  # noqa: E402

OUTPUT = (1920, 1080)
PICTURE = (480, 270)
RUN_SECONDS = 3.0  # after the first frame
# Examples whose picture builds up frame by frame (a feedback pass) get longer: a software
# renderer draws a few frames a second at this size.
RUN_SECONDS_OF = {"ripples": 20.0}
STARTUP_TIMEOUT = 60.0
# The hour the examples see as local time (iDate), so that a sky that follows the time of day
# looks the same whenever the pictures are made: late afternoon.
LOCAL_TIME = 17 * 3600
SHADER_SUFFIXES = {".frag", ".glsl", ".fs", ".wgsl", ".json", ".wgs"}
# `#iChannel0 "file://x.glsl"`, `#include "./common.glsl"`: the files a project file names.
NAMED_FILE = re.compile(r'^\s*#(?:iChannel\d|include)\s+"(?:file://)?(?:/?\./)?([^"]+)"', re.M)


def main_file(folder):
    """The shader file of a project folder that no other file of it names."""
    shaders = sorted(p for p in folder.iterdir() if p.is_file() and p.suffix in SHADER_SUFFIXES)
    named = set()
    for shader in shaders:
        named |= {Path(n).name for n in NAMED_FILE.findall(shader.read_text(errors="replace"))}
    mains = [s for s in shaders if s.name not in named]
    if len(mains) != 1:
        raise SystemExit(f"pictures: cannot tell the main file of {folder}: "
                         f"{', '.join(m.name for m in mains) or 'no candidate'}")
    return mains[0]


def examples(folder):
    """(name, shader file) of every example, sorted by name."""
    found = []
    for entry in sorted(folder.iterdir()):
        if entry.is_dir():
            found.append((entry.name, main_file(entry)))
        elif entry.suffix in SHADER_SUFFIXES:
            found.append((entry.stem, entry))
    return found


def fixed_local_time_zone():
    """A TZ value under which the local time is now LOCAL_TIME (to the second)."""
    now = int(time.time()) % 86400
    offset = (LOCAL_TIME - now) % 86400  # seconds east of UTC, 0 .. 24 h
    if offset > 12 * 3600:
        offset -= 86400
    # POSIX TZ counts west of UTC: "X-05:00:00" is five hours east.
    sign = "-" if offset >= 0 else "+"
    h, rest = divmod(abs(offset), 3600)
    m, s = divmod(rest, 60)
    return f"DUSK{sign}{h:02}:{m:02}:{s:02}"


def capture(binary, shader, cache, seconds):
    """A screenshot of the output after the example has drawn for `seconds`."""
    with HeadlessSway(outputs=[OUTPUT], tag="pictures") as sway:
        name = sway.output_names()[0]
        env = sway.client_env()
        env["XDG_CACHE_HOME"] = str(cache)
        env["TZ"] = fixed_local_time_zone()
        prog = Program([binary, "all", shader], env, sway.base, "duskloom")
        prog.start()
        try:
            deadline = time.monotonic() + STARTUP_TIMEOUT
            centre = (OUTPUT[0] // 2, OUTPUT[1] // 2)
            while is_background(sway.sample(*centre)):
                if not prog.running() or time.monotonic() > deadline:
                    log = "".join("  " + line + "\n" for line in prog.stderr().splitlines()[-20:])
                    raise SystemExit(f"pictures: {shader} drew nothing\n{log}")
                time.sleep(0.05)
            time.sleep(seconds)
            if not prog.running():
                raise SystemExit(f"pictures: duskloom ended while drawing {shader}:\n"
                                 + prog.stderr())
            return sway.screenshot(name)
        finally:
            prog.stop()


def save(image, path):
    from PIL import Image

    # Full colour: with 256 colours the smooth gradients most examples draw show bands.
    image.resize(PICTURE, Image.Resampling.LANCZOS).save(path, optimize=True)


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    binary, examples_dir, out_dir = argv[1], Path(argv[2]), Path(argv[3])
    out_dir.mkdir(parents=True, exist_ok=True)
    wanted = set()
    with tempfile.TemporaryDirectory(prefix="duskloom-pictures-") as cache:
        for name, shader in examples(examples_dir):
            started = time.monotonic()
            path = out_dir / f"{name}.png"
            seconds = RUN_SECONDS_OF.get(name, RUN_SECONDS)
            save(capture(binary, shader, Path(cache), seconds), path)
            wanted.add(path.name)
            print(f"pictures: {path} ({shader.relative_to(examples_dir.parent)}, "
                  f"{path.stat().st_size // 1024} KiB, {time.monotonic() - started:.1f} s)",
                  flush=True)
    for old in out_dir.glob("*.png"):
        if old.name not in wanted:
            old.unlink()
            print(f"pictures: removed {old}, whose example is gone")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
