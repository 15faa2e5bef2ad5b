#!/usr/bin/env python3
"""Start-up against bare raylib: the time from process start to the first frame on
screen, for the game and for bench/bare_start (the same window, the same 43 files, no
game), alternating runs, on a screen with no window manager and on one with openbox.

The screen is watched through one Xlib connection held in this process, a strip across
its middle every couple of milliseconds, so the figure is the frame, not the looking."""
import argparse
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

# Large enough that a framed 1280 x 960 window fits, so the game keeps its own size.
SCREEN = (1920, 1200)
STRIP = (0, SCREEN[1] // 2 - 4, SCREEN[0], 8)
# The black screen and an empty window are one or two colours; a drawn room is dozens.
DRAWN_COLOURS = 8


def first_frame_ms(display, argv, eyes, timeout=30.0):
    env = dict(os.environ, DISPLAY=display)
    started = time.monotonic()
    proc = subprocess.Popen(argv, cwd=ROOT, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        while time.monotonic() - started < timeout:
            if proc.poll() is not None:
                sys.exit("%s ended before its first frame (status %d)" % (argv[0], proc.returncode))
            if eyes.grab(STRIP).colour_count() >= DRAWN_COLOURS:
                return (time.monotonic() - started) * 1000.0
            time.sleep(0.002)
        sys.exit("%s showed no frame within %.0f s" % (argv[0], timeout))
    finally:
        proc.kill()
        proc.wait()
        # Let the screen go back to black before the next start.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and eyes.grab(STRIP).colour_count() >= DRAWN_COLOURS:
            time.sleep(0.01)


def measure(display, game, bare, runs):
    eyes = harness.QuickHands(display)
    try:
        got = {"game": [], "bare": []}
        for _ in range(runs):
            got["bare"].append(first_frame_ms(display, [bare], eyes))
            got["game"].append(first_frame_ms(display, [game], eyes))
        return got
    finally:
        eyes.close()


def report(label, got):
    b, g = statistics.median(got["bare"]), statistics.median(got["game"])
    print("%s: first frame, median of %d starts: bare raylib %.0f ms (%.0f-%.0f), game %.0f ms (%.0f-%.0f); "
          "game / bare = %.2f" % (label, len(got["game"]), b, min(got["bare"]), max(got["bare"]), g,
                                  min(got["game"]), max(got["game"]), g / b))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--game", default="build-bench/bottlebat")
    parser.add_argument("--bare", default="build-bench/bench/bare_start")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--logs", default="build-bench/startup-bench")
    args = parser.parse_args()
    game, bare = os.path.abspath(args.game), os.path.abspath(args.bare)
    with harness.Xvfb(os.path.join(args.logs, "plain"), size=SCREEN) as x:
        report("no window manager", measure(x.display, game, bare, args.runs))
    with harness.Xvfb(os.path.join(args.logs, "openbox"), size=SCREEN) as x:
        env = dict(os.environ, DISPLAY=x.display)
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 20
            while "window id" not in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                                    capture_output=True, text=True).stdout:
                if time.monotonic() > deadline:
                    sys.exit("openbox did not start")
                time.sleep(0.1)
            report("openbox", measure(x.display, game, bare, args.runs))
        finally:
            wm.terminate()
            wm.wait()


if __name__ == "__main__":
    main()
