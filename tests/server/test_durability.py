"""SIGKILL the board while submissions stream in, then start it again on the same file:
every submission that was answered 201 is there, whole, and nothing is half-written.
usage: test_durability.py BOARD_BINARY"""

import hashlib
import os
import shutil
import signal
import sqlite3
import sys
import threading
import time

from board_support import REQUEST_WAIT, SAMPLE_SCORE, Board, Checks, dated, sample_replay, temp_folder

ROUNDS = 2
CLIENTS = 3
# Answers to collect before the kill, so it lands in the middle of a stream.
ANSWERED_BEFORE_KILL = 12


def stream(board, bodies, answered, lock, stop):
    """Sends replays until told to stop or the board is gone; keeps each 201's id and body."""
    conn = board.connection()
    while not stop.is_set():
        with lock:
            if not bodies:
                return
            body = bodies.pop()
        try:
            status, j = board.json("POST", "/api/v1/scores", body, conn)
        except OSError:
            return  # the board was killed: this answer never came, so nothing is promised
        if status == 201:
            with lock:
                answered.append((j["id"], body))


def main():
    binary = os.path.abspath(sys.argv[1])
    folder = temp_folder("durability")
    db_path = os.path.join(folder, "board.db")
    c = Checks("board durability")
    promised = []
    base = sample_replay()
    # Every body a different file of the same honest match (its date differs).
    bodies = [dated(base, 1_600_000_000 + i) for i in range(ROUNDS * 400)]
    try:
        for round_ in range(ROUNDS):
            board = Board(binary, folder, args=["--rate", "0"], name="round%d" % round_)
            board.start()
            answered, lock, stop = [], threading.Lock(), threading.Event()
            threads = [threading.Thread(target=stream, args=(board, bodies, answered, lock, stop))
                       for _ in range(CLIENTS)]
            for t in threads:
                t.start()
            deadline = time.monotonic() + REQUEST_WAIT * 3
            while time.monotonic() < deadline and board.proc.poll() is None:
                with lock:
                    if len(answered) >= ANSWERED_BEFORE_KILL:
                        break
                time.sleep(0.01)
            board.stop(signal.SIGKILL)
            stop.set()
            for t in threads:
                t.join(REQUEST_WAIT)
            c.check("round %d: the stream was answered before the kill" % round_,
                    len(answered) >= ANSWERED_BEFORE_KILL, (len(answered), board.errors()))
            promised += answered

        db = sqlite3.connect(db_path)
        c.check("the database is whole after the kills",
                db.execute("PRAGMA integrity_check").fetchone()[0] == "ok")
        rows = db.execute("SELECT id, hash, score, replay FROM scores").fetchall()
        db.close()
        c.check("every stored row is complete: its replay hashes to its key and scores as played",
                all(hashlib.sha256(r[3]).hexdigest() == r[1] and r[2] == SAMPLE_SCORE for r in rows),
                len(rows))

        with Board(binary, folder, args=["--rate", "0"], name="after") as board:
            conn = board.connection()
            missing = []
            for entry_id, body in promised:
                status, _, raw = board.request("GET", "/api/v1/replays/%d" % entry_id, conn=conn)
                if status != 200 or raw != body:
                    missing.append(entry_id)
            c.check("every submission answered 201 is there (%d of them)" % len(promised), not missing, missing)
            status, j = board.json("POST", "/api/v1/scores", promised[0][1], conn)
            c.check("sent again, one of them is known", status == 409 and j["entry"]["id"] == promised[0][0],
                    (status, j))
            status, j = board.json("GET", "/api/v1/health", conn=conn)
            c.check("the restarted board counts what the file holds", status == 200 and j["entries"] == len(rows),
                    (j, len(rows)))
            conn.close()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    c.finish()


if __name__ == "__main__":
    main()
