#!/usr/bin/env python3
"""What showing the picture at another size costs: the real game idling on the
title under its own Xvfb, at the game's own size, letterboxed on a small screen,
and fullscreen at 2x on a large one. Mesa's own frame counter (GALLIUM_HUD, dumped
to a file) gives the frame rate; /proc gives the CPU the game used meanwhile."""
import argparse
import glob
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Game, Xvfb  # noqa: E402
from test_scaling import WindowManager  # noqa: E402

MODES = [
    ("1280 x 960 screen, window 1280 x 960 (drawn straight)", (1280, 960), False),
    ("1366 x 768 screen, window 1024 x 768 (letterboxed, blended)", (1366, 768), False),
    ("2560 x 1920 screen, fullscreen at 2x (letterboxed, sharp)", (2560, 1920), True),
]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def frame_rates(dump_dir):
    values = []
    for path in glob.glob(os.path.join(dump_dir, "fps*")):
        with open(path) as f:
            values += [float(v) for v in f.read().split()]
    return values


def measure(game_path, size, fullscreen, seconds, work):
    dump = tempfile.mkdtemp(dir=work)
    with Xvfb(work, size=size) as x:
        wm = WindowManager(x, os.path.join(work, "wm.log")) if fullscreen else None
        if wm:
            wm.__enter__()
        try:
            game = Game(x, game_path, os.path.join(work, "game.log"))
            game.env.update(GALLIUM_HUD="fps", GALLIUM_HUD_DUMP_DIR=dump, GALLIUM_HUD_PERIOD="1")
            with game:
                game.find_window()
                game.wait_for(lambda im: im.colour_count() >= 8, 60, "the title", region=(0, 0) + size)
                if fullscreen:
                    game.focus()
                    game.press("F11")
                time.sleep(3)  # past start-up and the switch
                before_fps = len(frame_rates(dump))
                cpu0, t0 = cpu_seconds(game.proc.pid), time.monotonic()
                time.sleep(seconds)
                cpu = cpu_seconds(game.proc.pid) - cpu0
                wall = time.monotonic() - t0
                rates = frame_rates(dump)[before_fps:]
        finally:
            if wm:
                wm.__exit__(None, None, None)
    fps = sum(rates) / len(rates) if rates else 0.0
    return fps, 100.0 * cpu / wall, (1000.0 * cpu / (fps * wall)) if fps else 0.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--game", default="build/bottlebat")
    parser.add_argument("--seconds", type=float, default=10.0)
    args = parser.parse_args()
    game = os.path.abspath(args.game)
    with tempfile.TemporaryDirectory() as work:
        print("| Screen and window | frames a second | CPU (one core = 100 %) | CPU per frame |")
        print("|---|---|---|---|")
        for name, size, fullscreen in MODES:
            fps, cpu, per_frame = measure(game, size, fullscreen, args.seconds, work)
            print(f"| {name} | {fps:.1f} | {cpu:.0f} % | {per_frame:.1f} ms |", flush=True)


if __name__ == "__main__":
    main()
