"""Runs duskloom for a few seconds on a private headless sway and saves a screenshot.

Used by scripts/run.sh when there is no Wayland session to draw on.
usage: demo.py BINARY OUT_PNG [DUSKLOOM ARGS...] -- OUTPUT SHADER
"""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from headless_sway import HeadlessSway, Program, is_background  # noqa: E402

OUTPUTS = [(1280, 720), (640, 480)]
RUN_SECONDS = 4.0
STARTUP_TIMEOUT = 30.0


def main(argv):
    if len(argv) < 3 or "--" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    binary, out_png = argv[1], Path(argv[2])
    split = argv.index("--")
    options, positional = argv[3:split], argv[split + 1:]

    from PIL import Image

    with HeadlessSway(outputs=OUTPUTS, tag="demo") as sway:
        names = sway.output_names()
        print("demo: headless compositor with outputs "
              + ", ".join(f"{n} {w}x{h}" for n, (w, h) in zip(names, OUTPUTS)), flush=True)
        prog = Program([binary, *options, *positional], sway.client_env(), sway.base, "duskloom")
        prog.start()
        try:
            deadline = time.monotonic() + STARTUP_TIMEOUT
            first = None
            while time.monotonic() < deadline and prog.running():
                img = sway.screenshot(names[0])
                if not is_background(img.getpixel((img.width // 2, img.height // 2))):
                    first = time.monotonic() - prog.started_at
                    break
                time.sleep(0.05)
            if first is not None:
                print(f"demo: first frame on {names[0]} after {first:.2f} s; "
                      f"letting it run for {RUN_SECONDS:.0f} s", flush=True)
                end = time.monotonic() + RUN_SECONDS
                while time.monotonic() < end and prog.running():
                    time.sleep(0.1)
            shots = [sway.screenshot(n) for n in names] if prog.running() else []
            ok = prog.running() and first is not None
        finally:
            status = prog.stop()
            log = prog.stderr()

    if log.strip():
        print("demo: the program's log:")
        sys.stdout.write("".join("  " + line + "\n" for line in log.splitlines()[-30:]))
    if not ok:
        why = "before its first frame" if first is None else "after its first frame"
        print(f"demo: duskloom ended {why} (exit status {status})", file=sys.stderr)
        return 1

    gap = 16
    width = sum(s.width for s in shots) + gap * (len(shots) - 1)
    height = max(s.height for s in shots)
    sheet = Image.new("RGB", (width, height), (20, 20, 24))
    x = 0
    for shot in shots:
        sheet.paste(shot, (x, 0))
        x += shot.width + gap
    out_png.parent.mkdir(parents=True, exist_ok=True)
    sheet.save(out_png)
    print(f"demo: screenshot of {', '.join(names)} saved to {out_png}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
