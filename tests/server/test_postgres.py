"""The board on PostgreSQL: the same API table as on SQLite, then two boards on one database
taking concurrent submissions, each replay sent to both at once and then again: every replay
stored exactly once, every sender told so (201 to one, 409 to all the others), nothing lost or
doubled.
usage: test_postgres.py BOARD_BINARY [--replays N] [--copies K]  (N K submissions in all)"""

import argparse
import os
import random
import shutil
from concurrent.futures import ThreadPoolExecutor

from board_support import Board, Checks, dated, sample_replay, temp_folder
from postgres_support import Postgres
from test_api import api_table


def submission_order(replays, copies, seed=412):
    """Every replay `copies` times: its first two copies side by side, one to each board, so
    they race through verification and into the database; the other copies at random later
    places, most arriving once it is stored, some while its first copies are still being
    checked. Jobs are (board index, replay index)."""
    rng = random.Random(seed)
    units = []
    for i in range(replays):
        first = i % 2
        units.append([(first, i), (1 - first, i)])
    for i in range(replays):
        # Where the pair is now: copies of earlier replays may have gone in front of it.
        pair = next(at for at, unit in enumerate(units) if unit[0][1] == i)
        for k in range(copies - 2):
            units.insert(rng.randint(pair + 1, len(units)), [(k % 2, i)])
    jobs = [job for unit in units for job in unit]
    return jobs


def two_boards(c, binary, folder, pg, replays, copies):
    address = pg.create("shared")
    bodies = [dated(sample_replay(), 1_500_000_000 + i) for i in range(replays)]
    with Board(binary, folder, db=address, args=["--rate", "0"], name="first") as a, \
            Board(binary, folder, db=address, args=["--rate", "0"], name="second") as b:
        boards = (a, b)

        def send(job):
            # A connection each: one kept idle while its thread waits on the other board could
            # be closed under it, and a POST sent again would blur what the board answered.
            which, i = job
            status, j = boards[which].json("POST", "/api/v1/scores", bodies[i])
            entry = j.get("id") if status == 201 else j.get("entry", {}).get("id")
            return i, status, entry

        jobs = submission_order(replays, copies)
        with ThreadPoolExecutor(max_workers=32) as pool:
            answers = list(pool.map(send, jobs))
        by_replay = {}
        for i, status, entry in answers:
            by_replay.setdefault(i, []).append((status, entry))
        expected = [201] + [409] * (copies - 1)
        odd = {i: got for i, got in by_replay.items()
               if sorted(s for s, _ in got) != expected or len({e for _, e in got}) != 1 or got[0][1] is None}
        c.check("two boards, %d concurrent submissions of %d replays: each replay 201 once, 409 the other "
                "%d times, always with one id" % (len(jobs), replays, copies - 1),
                len(by_replay) == replays and not odd, list(odd.items())[:5])
        rows = pg.query("shared", "SELECT COUNT(*), COUNT(DISTINCT hash) FROM scores")[0]
        c.check("the database holds each replay once", rows == "%d|%d" % (replays, replays), rows)
        stored = {e for got in by_replay.values() for s, e in got if s == 201}
        ids = {int(r) for r in pg.query("shared", "SELECT id FROM scores")}
        c.check("every id answered with 201 is an entry in the database", stored == ids,
                sorted(stored ^ ids)[:5])
        status, j = a.json("GET", "/api/v1/scores?limit=100")
        c.check("either board lists what both stored", status == 200 and j["total"] == replays, j.get("total"))
        c.check("neither board wrote an error", a.errors().strip() == "" and b.errors().strip() == "",
                a.errors() + b.errors())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--replays", type=int, default=200)
    parser.add_argument("--copies", type=int, default=2)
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
            two_boards(c, binary, folder, pg, args.replays, args.copies)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    c.finish()


if __name__ == "__main__":
    main()
