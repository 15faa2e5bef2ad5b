"""The board on PostgreSQL: the same API table as on SQLite, then two boards on one database
taking concurrent submissions, each replay sent to both at once: every replay stored exactly
once, every sender told so (201 to one, 409 to the other), nothing lost or doubled.
usage: test_postgres.py BOARD_BINARY [--replays N]  (2 N submissions in all)"""

import argparse
import os
import shutil
from concurrent.futures import ThreadPoolExecutor

from board_support import Board, Checks, dated, sample_replay, temp_folder
from postgres_support import Postgres
from test_api import api_table


def two_boards(c, binary, folder, pg, replays):
    address = pg.create("shared")
    bodies = [dated(sample_replay(), 1_500_000_000 + i) for i in range(replays)]
    with Board(binary, folder, db=address, args=["--rate", "0"], name="first") as a, \
            Board(binary, folder, db=address, args=["--rate", "0"], name="second") as b:
        def send(job):
            # A connection each: one kept idle while its thread waits on the other board could
            # be closed under it, and a POST sent again would blur what the board answered.
            board, i = job
            status, j = board.json("POST", "/api/v1/scores", bodies[i])
            entry = j.get("id") if status == 201 else j.get("entry", {}).get("id")
            return i, status, entry

        # Both boards get every replay, interleaved so the two copies race.
        jobs = [(a, i) if k == 0 else (b, i) for i in range(replays) for k in ((i % 2), 1 - (i % 2))]
        with ThreadPoolExecutor(max_workers=16) as pool:
            answers = list(pool.map(send, jobs))
        by_replay = {}
        for i, status, entry in answers:
            by_replay.setdefault(i, []).append((status, entry))
        odd = {i: got for i, got in by_replay.items()
               if sorted(s for s, _ in got) != [201, 409] or got[0][1] != got[1][1] or got[0][1] is None}
        c.check("two boards, %d submissions: each replay 201 once and 409 once, with one id" % len(jobs),
                not odd, list(odd.items())[:5])
        rows = pg.query("shared", "SELECT COUNT(*), COUNT(DISTINCT hash) FROM scores")[0]
        c.check("the database holds each replay once", rows == "%d|%d" % (replays, replays), rows)
        status, j = a.json("GET", "/api/v1/scores?limit=100")
        c.check("either board lists what both stored", status == 200 and j["total"] == replays, j.get("total"))
        c.check("neither board wrote an error", a.errors().strip() == "" and b.errors().strip() == "",
                a.errors() + b.errors())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--replays", type=int, default=200)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    folder = temp_folder("postgres")
    c = Checks("board on PostgreSQL")
    try:
        with Postgres(folder) as pg:
            address = pg.create("api")
            with Board(binary, folder, db=address, args=["--rate", "0"], name="api") as board:
                api_table(c, board, lambda: pg.query("api", "SELECT name FROM scores ORDER BY id"))
                c.check("the board stops cleanly on SIGTERM", board.stop() == 0)
            with Board(binary, folder, db=address, args=["--rate", "0"], name="api-again") as board:
                status, j = board.json("GET", "/api/v1/health")
                c.check("a second start finds the schema in place and the entries kept",
                        status == 200 and j["entries"] == 3, (status, j))
            two_boards(c, binary, folder, pg, args.replays)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    c.finish()


if __name__ == "__main__":
    main()
