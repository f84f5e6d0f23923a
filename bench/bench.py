#!/usr/bin/python3
"""duskloom benchmark: one fixed scenario on a private headless sway, figures printed, nothing
asserted.

Scenario: two outputs, HEADLESS-1 at 1920x1080 and HEADLESS-2 at 640x480, and the plasma shader
in bench/plasma.frag. For vsync mode and for --fps 30 the program is run on every output ("all")
and then on each output alone (so that its CPU time can be put against one size), and the run
reports:
- frames per second per output, counted as buffers attached to each layer surface in
  libwayland-client's request trace (WAYLAND_DEBUG=client) over the measuring window;
- the program's CPU seconds per frame: utime + stime of all its threads (/proc/PID/stat) over the
  window divided by the frames drawn in it, and the compositor's CPU per frame alongside;
- its peak resident memory (VmHWM from /proc/PID/status);
- the time from start to the first frame: first buffer attached (from the trace), and first
  picture on screen (a tiny grim capture of the output's centre, polled until it is no longer
  sway's empty #3f3f3f).
"""

import argparse
import os
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "scripts" / "lib"))

from headless_sway import (  # noqa: E402
    FrameCounter,
    HeadlessSway,
    Program,
    cpu_seconds,
    is_background,
)

OUTPUTS = {"HEADLESS-1": (1920, 1080), "HEADLESS-2": (640, 480)}
MODES = [("vsync", []), ("--fps 30", ["--fps", "30"])]
TARGETS = """\
Target figures these are read against:
  1920x1080, vsync:   about 60 frames/s at about 26 ms CPU per frame
  640x480,   vsync:   about 61 frames/s at about 4.3 ms CPU per frame
  --fps 30:           30 frames/s delivered
  first frame:        within 0.2-0.5 s of start
  peak memory:        about 90-115 MiB"""


def measure(sway, binary, shader, selector, extra, warmup, seconds, workdir):
    env = sway.client_env()
    env["WAYLAND_DEBUG"] = "client"
    env.pop("DUSKLOOM_LOG", None)
    env["DUSKLOOM_LOG_STYLE"] = "never"
    drawn = list(OUTPUTS) if selector == "all" else [selector]
    probe = min(drawn, key=lambda n: OUTPUTS[n][0] * OUTPUTS[n][1])
    px, py, pw, ph = sway.output_rect(probe)
    centre = (px + pw // 2, py + ph // 2)

    trace_start = FrameCounter.now()
    prog = Program([binary, *extra, selector, shader], env, workdir,
                   f"duskloom-{selector}-{'-'.join(extra) or 'vsync'}")
    prog.start()
    result = {"selector": selector, "error": None}
    try:
        on_screen = None
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and prog.running():
            if not is_background(sway.sample(*centre)):
                on_screen = time.monotonic() - prog.started_at
                break
            time.sleep(0.01)
        if on_screen is None:
            raise RuntimeError("no frame on screen")
        result["on_screen"] = on_screen
        time.sleep(warmup)
        if not prog.running():
            raise RuntimeError("ended during warm-up")
        w0, cpu0, scpu0 = FrameCounter.now(), prog.cpu_seconds(), cpu_seconds(sway.proc.pid)
        time.sleep(seconds)
        w1, cpu1, scpu1 = FrameCounter.now(), prog.cpu_seconds(), cpu_seconds(sway.proc.pid)
        if not prog.running():
            raise RuntimeError("ended while measured")
        result["hwm_kib"] = prog.status_field("VmHWM")
    except RuntimeError as e:
        result["error"] = f"{e} (status {prog.proc.poll()}): " + \
            " | ".join(line for line in prog.stderr().splitlines()[-8:] if "@" not in line)
        prog.stop()
        return result
    prog.stop()

    counter = FrameCounter(prog.stderr())
    frames = counter.frames_by_output()
    first_times = [t[0] for t in frames.values() if t]
    if not first_times:
        result["error"] = "no frames in the trace"
        return result
    origin = min(first_times)
    start = FrameCounter.after(origin - 1e5, trace_start)
    t0 = FrameCounter.after(origin, w0)
    t1 = FrameCounter.after(origin, w1)
    result["first_buffer"] = (origin - start) / 1000
    result["window"] = (t1 - t0) / 1000
    result["fps"] = {name: FrameCounter.count_between(times, t0, t1) / result["window"]
                     for name, times in frames.items()}
    total = sum(FrameCounter.count_between(times, t0, t1) for times in frames.values())
    result["frames"] = total
    result["cpu_ms"] = (cpu1 - cpu0) * 1000 / total if total else float("nan")
    result["sway_cpu_ms"] = (scpu1 - scpu0) * 1000 / total if total else float("nan")
    result["cpu_share"] = (cpu1 - cpu0) / result["window"]
    return result


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--binary", default=str(ROOT / "build" / "duskloom"))
    ap.add_argument("--shader", default=str(ROOT / "bench" / "plasma.frag"))
    ap.add_argument("--seconds", type=float, default=8.0, help="measuring window per run")
    ap.add_argument("--warmup", type=float, default=2.0, help="seconds after the first frame")
    ap.add_argument("--all-only", action="store_true",
                    help="skip the runs on one output at a time")
    args = ap.parse_args()
    if not os.access(args.binary, os.X_OK):
        sys.exit(f"bench: no program at {args.binary} (build it, or pass --binary)")

    selectors = ["all"] if args.all_only else ["all", *OUTPUTS]
    print(f"bench: {args.binary}")
    print(f"bench: shader {args.shader}; outputs "
          + ", ".join(f"{n} {w}x{h}" for n, (w, h) in OUTPUTS.items())
          + f"; {args.warmup:g} s warm-up, {args.seconds:g} s measured per run; "
          f"{os.cpu_count()} CPUs")
    print()
    header = (f"{'mode':<9} {'drawn on':<11} {'frames/s per output':<34} {'CPU ms/frame':>12} "
              f"{'CPU cores':>9} {'sway ms/frame':>13} {'peak MiB':>8} {'1st buffer':>10} "
              f"{'1st on screen':>13}")
    print(header)
    print("-" * len(header))
    with HeadlessSway(outputs=list(OUTPUTS.values()), tag="bench") as sway:
        workdir = sway.base
        for mode, extra in MODES:
            for selector in selectors:
                r = measure(sway, args.binary, args.shader, selector, extra, args.warmup,
                            args.seconds, workdir)
                if r["error"]:
                    print(f"{mode:<9} {selector:<11} FAILED: {r['error']}", flush=True)
                    continue
                per_output = ", ".join(
                    f"{n} {r['fps'][n]:.1f}" if n in r["fps"] else f"{n} -"
                    for n in (OUTPUTS if selector == "all" else [selector]))
                print(f"{mode:<9} {selector:<11} {per_output:<34} {r['cpu_ms']:>12.2f} "
                      f"{r['cpu_share']:>9.2f} {r['sway_cpu_ms']:>13.2f} "
                      f"{r['hwm_kib'] / 1024:>8.1f} {r['first_buffer']:>9.2f}s "
                      f"{r['on_screen']:>12.2f}s", flush=True)
    print()
    print("CPU ms/frame is the program's CPU time over the window divided by the frames it drew")
    print("on all outputs it covers; CPU cores is that CPU time per second of the window.")
    print()
    print(TARGETS)


if __name__ == "__main__":
    main()
