#!/usr/bin/env python3
"""Measures the real game under its own Xvfb: the time from process start to
the first frame on screen, and the CPU the game uses idling on the title."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "e2e"))
import harness  # noqa: E402


def start_xvfb():
    for n in range(120, 160):
        if os.path.exists(f"/tmp/.X{n}-lock"):
            continue
        proc = subprocess.Popen(harness.xvfb_command(n, (1280, 960)),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if subprocess.run(["xdotool", "getdisplaygeometry"], env={**os.environ, "DISPLAY": f":{n}"},
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                return proc, f":{n}"
            time.sleep(0.05)
        proc.kill()
    sys.exit("no free X display")


def screen_has_picture(display, path):
    # A frame is up once the root window holds more than a handful of colours.
    subprocess.run(["/usr/bin/import", "-window", "root", "-crop", "1280x960+0+0", path],
                   env={**os.environ, "DISPLAY": display}, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    out = subprocess.run(["/usr/bin/identify", "-format", "%k", path], capture_output=True, text=True)
    return out.returncode == 0 and out.stdout.strip().isdigit() and int(out.stdout.strip()) > 16


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--game", default="build/bottlebat")
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    args = parser.parse_args()
    xvfb, display = start_xvfb()
    game = None
    try:
        with tempfile.TemporaryDirectory() as tmp:
            shot = os.path.join(tmp, "shot.png")
            started = time.monotonic()
            game = subprocess.Popen([os.path.abspath(args.game)], env={**os.environ, "DISPLAY": display},
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            env = {**os.environ, "DISPLAY": display}
            subprocess.run(["xdotool", "search", "--sync", "--name", "KV-412 - Bottlebat"], env=env,
                           stdout=subprocess.DEVNULL, timeout=30)
            window = time.monotonic() - started
            print(f"process start to window open: {window * 1000:.0f} ms")
            while not screen_has_picture(display, shot):
                if time.monotonic() - started > 30:
                    sys.exit("no frame within 30 s")
            first_frame = time.monotonic() - started
            print(f"process start to first frame on screen: {first_frame * 1000:.0f} ms "
                  f"(upper bound: includes the screenshot poll)")
            before = cpu_seconds(game.pid)
            time.sleep(args.idle_seconds)
            used = cpu_seconds(game.pid) - before
            print(f"CPU idling on the title for {args.idle_seconds:.0f} s: {used:.2f} s "
                  f"({100 * used / args.idle_seconds:.0f}% of one core, software rendering included)")
    finally:
        if game:
            game.kill()
            game.wait()
        xvfb.kill()
        xvfb.wait()


if __name__ == "__main__":
    main()
