#!/usr/bin/env python3
"""The leaderboard server's figures: verified submissions a second (and per worker core),
then the top list under wrk (requests a second and the 99th percentile of latency).
A board is started on 127.0.0.1 with a SQLite file in a temporary folder and stopped after.
usage: board_bench.py --board build/bottlebat-board [--submissions 100] [--workers 2]
                      [--seconds 10] [--connections 32]"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "server"))
from board_support import Board, dated, sample_replay, temp_folder  # noqa: E402


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--board", required=True)
    p.add_argument("--submissions", type=int, default=100)
    p.add_argument("--workers", type=int, default=os.cpu_count() or 1)
    p.add_argument("--seconds", type=int, default=10)
    p.add_argument("--connections", type=int, default=32)
    args = p.parse_args()
    if not shutil.which("wrk"):
        sys.exit("board_bench: wrk is not installed (make setup installs it)")
    folder = temp_folder("board-bench")
    try:
        with Board(os.path.abspath(args.board), folder,
                   args=["--rate", "0", "--workers", str(args.workers)]) as board:
            bodies = [dated(sample_replay(), 1_400_000_000 + i) for i in range(args.submissions)]

            def send(body):
                return board.request("POST", "/api/v1/scores", body)[0]

            started = time.monotonic()
            with ThreadPoolExecutor(max_workers=args.workers * 2) as pool:
                statuses = list(pool.map(send, bodies))
            took = time.monotonic() - started
            stored = statuses.count(201)
            print("verified submissions: %d of %d stored in %.1f s: %.1f a second, %.1f a second per worker core "
                  "(%d workers)" % (stored, len(bodies), took, stored / took, stored / took / args.workers,
                                    args.workers))
            for path in ("/api/v1/scores?limit=100", "/"):
                r = subprocess.run(["wrk", "-t2", "-c%d" % args.connections, "-d%ds" % args.seconds, "--latency",
                                    "http://127.0.0.1:%d%s" % (board.port, path)],
                                   capture_output=True, text=True, timeout=args.seconds + 120)
                rate = re.search(r"Requests/sec:\s+([\d.]+)", r.stdout)
                p99 = re.search(r"^\s+99%\s+(\S+)", r.stdout, re.M)
                errors = re.search(r"Non-2xx or 3xx responses: (\d+)", r.stdout)
                print("top list %-28s %s requests a second, p99 %s%s" % (
                    path, rate.group(1) if rate else "?", p99.group(1) if p99 else "?",
                    ", %s non-2xx answers" % errors.group(1) if errors else ""))
            board.stop()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
