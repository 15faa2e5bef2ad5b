#!/usr/bin/env python3
"""How fast a replay is checked with no window: bottlebat --verify on a whole match,
run several times; the game reports the time the match took to play again ("ms" in its
verdict), apart from starting the process.

The match in bench/data/ was played by the window test's batter. A replay names the
rules it was played under; after the rules change, the bench stamps this build's
fingerprint on a copy (with its checksum made good again), so it still plays the same
inputs through every frame, whether or not they still come to the same result."""
import argparse
import json
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
AT_RULES = 8


def verify(game, replay):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    started = time.monotonic()
    r = subprocess.run([game, "--verify", replay], capture_output=True, text=True, env=env, timeout=600)
    wall = (time.monotonic() - started) * 1000.0
    return r.returncode, json.loads(r.stdout.strip().splitlines()[-1]), wall


def stamped(replay, rules, folder):
    with open(replay, "rb") as f:
        data = bytearray(f.read())
    struct.pack_into("<Q", data, AT_RULES, int(rules, 16))
    struct.pack_into("<I", data, len(data) - 4, zlib.crc32(bytes(data[:-4])) & 0xFFFFFFFF)
    path = os.path.join(folder, "stamped.bbr")
    with open(path, "wb") as f:
        f.write(data)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--game", default="build-bench/bottlebat")
    parser.add_argument("--replay", default=os.path.join(ROOT, "bench", "data", "match.bbr"))
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    game = os.path.abspath(args.game)
    with tempfile.TemporaryDirectory() as tmp:
        replay = args.replay
        status, verdict, _ = verify(game, replay)
        if status == 2 and "other rules" in verdict.get("reason", ""):
            replay = stamped(replay, verdict["rules"], tmp)
            status, verdict, _ = verify(game, replay)
            print("(the rules have changed since the match was played: its inputs are replayed under these)")
        if status == 2:
            sys.exit("cannot read the replay: %s" % verdict)
        times, walls = [], []
        for _ in range(args.runs):
            _, verdict, wall = verify(game, replay)
            times.append(verdict["ms"])
            walls.append(wall)
        frames = verdict["frames"]
        ms = statistics.median(times)
        print("verify: a match of %d frames (score %d, %d hits), verdict %s" % (
            frames, verdict["score"], verdict["hits"], verdict["verdict"]))
        print("verify: median %.1f ms to play it again (%.1f-%.1f over %d runs), %.2f us a frame, "
              "%.0f times real time; whole process %.1f ms" % (
                  ms, min(times), max(times), len(times), 1000.0 * ms / max(frames, 1),
                  frames / 60.0 / (ms / 1000.0), statistics.median(walls)))


if __name__ == "__main__":
    main()
