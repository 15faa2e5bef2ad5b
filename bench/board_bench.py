#!/usr/bin/env python3
"""The leaderboard server's figures: where one check's time goes (starting a process against
playing the match), verified submissions a second (and per worker core), then the top list
under wrk (requests a second and the 99th percentile of latency).
A board is started on 127.0.0.1 with a SQLite file in a temporary folder and stopped after.
usage: board_bench.py --board build/bottlebat-board [--submissions 100] [--workers 2]
                      [--seconds 10] [--connections 32]"""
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


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--board", required=True)
    p.add_argument("--submissions", type=int, default=100)
    p.add_argument("--workers", type=int, default=os.cpu_count() or 1)
    p.add_argument("--seconds", type=int, default=10)
    p.add_argument("--connections", type=int, default=32)
    p.add_argument("--check-runs", type=int, default=15)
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
