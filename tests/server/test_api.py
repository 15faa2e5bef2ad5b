"""The board's API, from a table of requests: every status it answers, for honest and
forged replays alike, and what the page and the database make of a hostile name.
usage: test_api.py BOARD_BINARY"""

import os
import shutil
import socket
import sqlite3
import subprocess
import sys
import time

from board_support import (AT_FRAMES, AT_RULES, AT_SCORE, REQUEST_WAIT, SAMPLE_SCORE, Board, Checks, dated,
                           edited, renamed, sample_replay, temp_folder)

HOSTILE_NAME = "<b>'); DROP--"  # HTML and SQL at once, within the name's 15 bytes


def api_table(c, board, stored_names):
    good = sample_replay()
    hostile = renamed(good, HOSTILE_NAME)
    # (what, method, path, body, expected status, a check of the answer's JSON or None)
    cases = [
        ("an honest replay is stored with the board's own score", "POST", "/api/v1/scores", good, 201,
         lambda j: j["score"] == SAMPLE_SCORE and j["rank"] == 1 and j["standing"] == "current"),
        ("the same replay again is the entry already there", "POST", "/api/v1/scores", good, 409,
         lambda j: j["entry"]["score"] == SAMPLE_SCORE and j["entry"]["id"] == 1),
        ("a claim one point above what the match comes to", "POST", "/api/v1/scores",
         edited(good, AT_SCORE, "<i", lambda s: s + 1), 422, lambda j: "5000" in j["reason"]),
        ("a claim of fewer frames than the match took", "POST", "/api/v1/scores",
         edited(good, AT_FRAMES, "<I", lambda n: n - 1), 400, None),
        ("a replay of other rules", "POST", "/api/v1/scores",
         edited(good, AT_RULES, "<Q", lambda r: r ^ 1), 422, lambda j: "rules" in j["error"]),
        ("a truncated replay", "POST", "/api/v1/scores", good[: len(good) // 2], 400, lambda j: j["reason"]),
        ("a replay whose last byte is lost", "POST", "/api/v1/scores", good[:-1], 400, None),
        ("a frame count of a billion", "POST", "/api/v1/scores",
         edited(good, AT_FRAMES, "<I", lambda _: 10**9), 400, lambda j: j["reason"]),
        ("an empty body", "POST", "/api/v1/scores", b"", 400, None),
        ("a body over 64 KiB", "POST", "/api/v1/scores", good + b"\0" * (64 * 1024), 413, None),
        ("a body of exactly 64 KiB that is no replay", "POST", "/api/v1/scores", b"B" * (64 * 1024), 400, None),
        ("the same match under a name of HTML and SQL", "POST", "/api/v1/scores", hostile, 201,
         lambda j: j["name"] == HOSTILE_NAME and j["rank"] == 1),
        ("the same match on another day, a tie", "POST", "/api/v1/scores", dated(good, 1_700_000_000), 201,
         lambda j: j["rank"] == 1 and j["id"] == 3),
        ("the top list", "GET", "/api/v1/scores", None, 200,
         lambda j: j["total"] == 3 and [e["id"] for e in j["scores"]] == [1, 2, 3]),
        ("the top list, one from the second", "GET", "/api/v1/scores?limit=1&offset=1", None, 200,
         lambda j: [e["id"] for e in j["scores"]] == [2] and j["limit"] == 1),
        ("a limit of 100", "GET", "/api/v1/scores?limit=100", None, 200, lambda j: len(j["scores"]) == 3),
        ("a limit over 100", "GET", "/api/v1/scores?limit=101", None, 400, None),
        ("a limit of 0", "GET", "/api/v1/scores?limit=0", None, 400, None),
        ("a limit that is not a number", "GET", "/api/v1/scores?limit=1;DROP", None, 400, None),
        ("a negative offset", "GET", "/api/v1/scores?offset=-1", None, 400, None),
        ("an offset past the end", "GET", "/api/v1/scores?offset=50", None, 200, lambda j: j["scores"] == []),
        ("one entry", "GET", "/api/v1/scores/2", None, 200, lambda j: j["name"] == HOSTILE_NAME),
        ("an entry that is not there", "GET", "/api/v1/scores/99", None, 404, None),
        ("an id of 0", "GET", "/api/v1/scores/0", None, 404, None),
        ("an id too long for any number", "GET", "/api/v1/scores/" + "9" * 40, None, 404, None),
        ("a replay that is not there", "GET", "/api/v1/replays/99", None, 404, None),
        ("health", "GET", "/api/v1/health", None, 200, lambda j: j["status"] == "ok" and j["entries"] == 3),
    ]
    conn = board.connection()
    for what, method, path, body, want, check in cases:
        status, j = board.json(method, path, body, conn)
        detail = "%s %s -> %d %s" % (method, path, status, j)
        ok = status == want
        if ok and check is not None:
            try:
                ok = bool(check(j))
            except (KeyError, TypeError, IndexError):
                ok = False
        c.check("%s: %d" % (what, want), ok, detail)
    conn.close()

    status, headers, raw = board.request("GET", "/api/v1/replays/1")
    c.check("the stored replay is the file sent, byte for byte", status == 200 and raw == good, status)
    status, _, raw = board.request("GET", "/api/v1/replays/2")
    c.check("the hostile name's replay comes back as sent", status == 200 and raw == hostile, status)

    status, headers, raw = board.request("GET", "/")
    page = raw.decode("utf-8")
    c.check("the page lists the three entries with their score",
            status == 200 and page.count("<td>%d</td>" % SAMPLE_SCORE) == 3, status)
    c.check("the page shows the name escaped, never as markup",
            "&lt;b&gt;&#39;); DROP--" in page and "<b>'" not in page, page[-1500:])
    c.check("the page loads nothing from another host",
            "http://" not in page.replace("http-equiv", "") and "https://" not in page and "<script" not in page)
    # The name went in as a bound parameter: the table is whole and holds it verbatim.
    names = stored_names()
    c.check("the database holds the name as text, and all its rows", names == ["PLAYER", HOSTILE_NAME, "PLAYER"],
            names)
    log = board.log()
    c.check("one log line per request", log.count(" POST /api/v1/scores ") == 13, log[-800:])


def sqlite_names(path):
    db = sqlite3.connect(path)
    names = [row[0] for row in db.execute("SELECT name FROM scores ORDER BY id")]
    db.close()
    return names


def rate_limit(c, binary, folder):
    """Two submissions in a burst, then a wait: the third is refused until the bucket refills."""
    with Board(binary, folder, args=["--rate", "0.001:2"], name="rate") as board:
        statuses = [board.request("POST", "/api/v1/scores", b"not a replay")[0] for _ in range(2)]
        status, headers, _ = board.request("POST", "/api/v1/scores", b"not a replay")
        c.check("a burst of two, then 429 with Retry-After", statuses == [400, 400] and status == 429 and
                int(headers.get("Retry-After", "0")) > 0, (statuses, status, headers))
        c.check("reading is never limited", board.request("GET", "/api/v1/scores")[0] == 200)


def site_and_watch(c, binary, folder):
    site = os.path.join(folder, "site")
    os.makedirs(site)
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write("<!doctype html><title>the game</title>")
    with Board(binary, folder, db="sqlite:" + os.path.join(folder, "site.db"), args=["--site", site],
               name="site") as board:
        status, j = board.json("POST", "/api/v1/scores", sample_replay())
        entry = j.get("id")
        status, _, raw = board.request("GET", "/")
        link = "/play/index.html?replay=/api/v1/replays/%s" % entry
        c.check("watch opens the web build on this site with the entry's replay", link in raw.decode(), raw[-600:])
        status, _, raw = board.request("GET", "/play/index.html")
        c.check("the web build is served from --site", status == 200 and b"the game" in raw, status)
        status, _, _ = board.request("GET", "/play/../board.log")
        c.check("nothing outside --site is served", status == 404 or status == 400, status)


def stop_finishes_requests(c, binary, folder):
    """SIGTERM while a submission is being read: it is still answered, and stored."""
    with Board(binary, folder, db="sqlite:" + os.path.join(folder, "stop.db"), name="stop") as board:
        body = sample_replay()
        s = socket.create_connection(("127.0.0.1", board.port), timeout=REQUEST_WAIT)
        s.sendall(("POST /api/v1/scores HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n"
                   "Content-Type: application/octet-stream\r\nExpect: 100-continue\r\n\r\n" % len(body)).encode())
        # The board says 100 Continue once a thread holds the request: now it is in flight.
        got = b""
        while b"\r\n\r\n" not in got:
            chunk = s.recv(4096)
            if not chunk:
                break
            got += chunk
        in_flight = got.startswith(b"HTTP/1.1 100")
        board.proc.send_signal(15)
        time.sleep(0.2)  # the stop has begun; the test only needs it not to cut this request short
        s.sendall(body)
        answer = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            answer += chunk
            if b"\r\n\r\n" in answer and answer.split(b"\r\n\r\n", 1)[1].rstrip().endswith(b"}"):
                break
        s.close()
        code = board.proc.wait(REQUEST_WAIT)
        c.check("a request in flight at SIGTERM is answered 201", in_flight and b" 201 " in answer.split(b"\r\n")[0],
                (got[:40], answer[:200]))
        c.check("the board then stops by itself with status 0", code == 0, (code, board.errors()))
        db = sqlite3.connect(os.path.join(folder, "stop.db"))
        rows = db.execute("SELECT COUNT(*) FROM scores").fetchone()[0]
        db.close()
        c.check("and the entry is stored", rows == 1, rows)


def pages_follow_the_database(c, binary, folder):
    """The first page is kept between requests: a write by anyone else on the same file, here
    the test itself, shows on the next request, as does the board's own next entry."""
    db_path = os.path.join(folder, "pages.db")

    def seen(board):
        _, j = board.json("GET", "/api/v1/scores?limit=100")
        _, _, raw = board.request("GET", "/")
        return [e["id"] for e in j.get("scores", [])], j.get("total"), raw.decode().count("<td>%d</td>" % SAMPLE_SCORE)

    def behind_its_back(sql):
        db = sqlite3.connect(db_path)
        db.execute(sql)
        db.commit()
        db.close()

    with Board(binary, folder, db="sqlite:" + db_path, args=["--rate", "0"], name="pages") as board:
        board.json("POST", "/api/v1/scores", sample_replay())
        steps = [
            ("the first entry", lambda: None, ([1], 1, 1)),
            ("asked again, unchanged", lambda: None, ([1], 1, 1)),
            ("refuted by another writer", lambda: behind_its_back("UPDATE scores SET standing = 'refuted'"),
             ([], 0, 0)),
            ("counted again by another writer", lambda: behind_its_back("UPDATE scores SET standing = 'current'"),
             ([1], 1, 1)),
            ("a second entry through the board",
             lambda: board.json("POST", "/api/v1/scores", dated(sample_replay(), 1_650_000_000)), ([1, 2], 2, 2)),
            ("removed by another writer", lambda: behind_its_back("DELETE FROM scores WHERE id = 1"), ([2], 1, 1)),
        ]
        for what, change, want in steps:
            change()
            got = seen(board)
            c.check("top list and page after %s: ids, total, rows on the page %s" % (what, want), got == want, got)


def worker_replaced(c, binary, folder):
    """A worker killed from outside while it waits: the next replay is still checked, by a new one."""
    with Board(binary, folder, db="sqlite:" + os.path.join(folder, "worker.db"), args=["--rate", "0", "--workers", "1"],
               name="worker") as board:
        first, _ = board.json("POST", "/api/v1/scores", sample_replay())
        workers = children_of(board.proc.pid)
        for pid in workers:
            os.kill(pid, 9)
        second, j = board.json("POST", "/api/v1/scores", dated(sample_replay(), 1_660_000_000))
        c.check("with its one worker killed, the board checks the next replay with a new one",
                first == 201 and len(workers) == 1 and second == 201 and j.get("score") == SAMPLE_SCORE and
                children_of(board.proc.pid) not in ([], workers), (first, workers, second, j))


def children_of(pid):
    found = []
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/children" % (pid, task)) as f:
            found += [int(p) for p in f.read().split()]
    return sorted(found)


def check_mode(c, binary, folder):
    """--check after a rules change: entries of the old rules are kept and marked, the rest hold."""
    db_path = os.path.join(folder, "check.db")
    with Board(binary, folder, db="sqlite:" + db_path, name="check") as board:
        board.json("POST", "/api/v1/scores", sample_replay())
        board.json("POST", "/api/v1/scores", dated(sample_replay(), 1_600_000_000))
    # As a board of older rules would have stored it.
    db = sqlite3.connect(db_path)
    old = edited(sample_replay(), AT_RULES, "<Q", lambda r: r ^ 0xFF)
    db.execute("UPDATE scores SET replay = ?, rules = 'older' WHERE id = 2", (old,))
    db.commit()
    db.close()
    r = subprocess.run([binary, "--db", "sqlite:" + db_path, "--check"], capture_output=True, text=True,
                       timeout=REQUEST_WAIT, cwd=folder)
    c.check("--check finds one of old rules and nothing refuted", r.returncode == 0 and
            "1 hold, 1 of old rules" in r.stdout, (r.returncode, r.stdout, r.stderr[-500:]))
    with Board(binary, folder, db="sqlite:" + db_path, name="check2") as board:
        _, j = board.json("GET", "/api/v1/scores/2")
        c.check("the old entry is kept, marked, and out of the ranking",
                j.get("standing") == "old-rules" and j.get("rank") is None, j)
        _, j = board.json("GET", "/api/v1/scores")
        c.check("the top list holds only entries of these rules",
                [e["id"] for e in j.get("scores", [])] == [1] and j.get("total") == 1, j)
        status, _, raw = board.request("GET", "/api/v1/replays/2")
        c.check("the old entry's replay is still there", status == 200 and raw == old, status)


def main():
    binary = os.path.abspath(sys.argv[1])
    folder = temp_folder("api")
    c = Checks("board API")
    try:
        # No rate limit here: the table sends more than a burst; rate_limit() tries it.
        with Board(binary, folder, args=["--rate", "0"]) as board:
            api_table(c, board, lambda: sqlite_names(os.path.join(folder, "board.db")))
            code = board.stop()
            c.check("the board stops cleanly on SIGTERM", code == 0 and "stopped" in board.log(), code)
            c.check("the board wrote no errors", board.errors().strip() == "", board.errors())
        rate_limit(c, binary, folder)
        site_and_watch(c, binary, folder)
        stop_finishes_requests(c, binary, folder)
        pages_follow_the_database(c, binary, folder)
        worker_replaced(c, binary, folder)
        check_mode(c, binary, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    c.finish()


if __name__ == "__main__":
    main()
