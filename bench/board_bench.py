#!/usr/bin/env python3
"""The leaderboard server's figures: where one check's time goes (starting a process against
playing the match), verified submissions a second (and per worker core), then the top list
under wrk (requests a second and the 99th percentile of latency), as fast as it goes and paced
at a set rate.
A board is started on 127.0.0.1 with a SQLite file in a temporary folder and stopped after.
usage: board_bench.py --board build/bottlebat-board [--submissions 100] [--workers 2]
                      [--seconds 10] [--connections 32] [--paced 2000]"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "server"))
from board_support import Board, dated, sample_replay, temp_folder  # noqa: E402


def check_costs(binary, runs):
    """Median wall time of `--verify-one` (a process started for one check, as every check
    was before the workers were kept) on an empty input, which starts and stops the binary
    and checks nothing, and on the sample match."""
    def median_ms(body):
        times = []
        for _ in range(runs):
            started = time.monotonic()
            subprocess.run([binary, "--verify-one"], input=body, capture_output=True, timeout=600)
            times.append((time.monotonic() - started) * 1000.0)
        return statistics.median(times)
    start = median_ms(b"")
    whole = median_ms(sample_replay())
    print("one check in a process of its own: %.1f ms, of which starting and ending the process %.1f ms "
          "(%.0f%%), the match %.1f ms (medians of %d)" % (whole, start, 100.0 * start / whole, whole - start, runs))


PACED_CONNECTIONS = 20


def wrk(args, board, path, how, extra, connections=None):
    r = subprocess.run(["wrk", "-t2", "-c%d" % (connections or args.connections), "-d%ds" % args.seconds,
                        "--latency"] + extra + ["http://127.0.0.1:%d%s" % (board.port, path)],
                       capture_output=True, text=True, timeout=args.seconds + 120)
    rate = re.search(r"Requests/sec:\s+([\d.]+)", r.stdout)
    p99 = re.search(r"^\s+99%\s+(\S+)", r.stdout, re.M)
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", r.stdout)
    broken = re.search(r"Socket errors: (.*)", r.stdout)
    print("%-28s %-20s %s requests a second, p99 %s%s%s" % (
        path, how, rate.group(1) if rate else "?", p99.group(1) if p99 else "?",
        ", %s non-2xx answers" % errors.group(1) if errors else "",
        ", socket errors: " + broken.group(1) if broken else ""))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--board", required=True)
    p.add_argument("--submissions", type=int, default=100)
    p.add_argument("--workers", type=int, default=os.cpu_count() or 1)
    p.add_argument("--seconds", type=int, default=10)
    p.add_argument("--connections", type=int, default=32)
    p.add_argument("--check-runs", type=int, default=15)
    p.add_argument("--paced", type=int, default=2000, help="the top list's rate for its paced run (0: none)")
    args = p.parse_args()
    if not shutil.which("wrk"):
        sys.exit("board_bench: wrk is not installed (make setup installs it)")
    folder = temp_folder("board-bench")
    if args.check_runs > 0:
        check_costs(os.path.abspath(args.board), args.check_runs)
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
                wrk(args, board, path, "as fast as it goes", [])
            if args.paced > 0:
                # Each connection waits between its requests, so the list is asked at about the
                # rate a busy board sees, and the latency is the board's, not a queue's at saturation.
                pace = os.path.join(folder, "pace.lua")
                with open(pace, "w") as f:
                    # A millisecond less than the even share: each request's own time comes on top.
                    f.write("function delay() return %d end\n" % max(1, PACED_CONNECTIONS * 1000 // args.paced - 1))
                wrk(args, board, "/api/v1/scores?limit=100", "paced at %d a second" % args.paced,
                    ["-s", pace], connections=PACED_CONNECTIONS)
            board.stop()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
