"""Ten thousand damaged and hostile bodies sent to one board, each of a kind whose answer is
known beforehand: the board answers each with that status, never a 5xx, and is still up and
quiet at the end. Run in the sanitizer build too, where any bad read ends the board.
usage: test_fuzz.py BOARD_BINARY [--bodies N] [--seed S]"""

import argparse
import os
import random
import shutil

from board_support import (AT_FRAMES, AT_RULES, AT_SCORE, AT_TEXTS, Board, Checks, edited, sample_replay,
                           temp_folder, texts_end, with_checksum)

AT_VERSION, AT_CARRY = 4, 64


def flipped(rng, data, lo, hi):
    data = bytearray(data)
    at = rng.randrange(lo, hi)
    data[at] ^= rng.randrange(1, 256)
    return bytes(data)


def kinds(good):
    """(name, weight, maker(rng) -> body, the statuses allowed). The kinds that cost a worker
    (the board plays the match) are few; the reader's refusals are the bulk."""
    runs_at = texts_end(good)
    return [
        ("random bytes", 30, lambda r: bytes(r.randrange(256) for _ in range(r.randrange(0, 600))), {400}),
        ("random bytes behind a good magic and version", 10,
         lambda r: good[:8] + bytes(r.randrange(256) for _ in range(r.randrange(0, 3000))), {400}),
        ("a good replay cut short", 20, lambda r: good[: r.randrange(0, len(good))], {400}),
        ("one byte damaged, checksum left as it was", 25, lambda r: flipped(r, good, 0, len(good)), {400}),
        ("the carried state out of range, checksum made good", 4,
         lambda r: edited(good, AT_CARRY + 4 * r.randrange(3), "<I",
                          lambda _: r.choice([-1, 61, 1 << 30, -(1 << 31)])), {400}),
        ("a text out of printable ASCII or too long, checksum made good", 4,
         lambda r: with_checksum(flipped_text(r, good)), {400}),
        ("another format version, checksum made good", 2,
         lambda r: edited(good, AT_VERSION, "<I", lambda v: v + r.randrange(1, 1 << 31)), {400}),
        ("a frame count over the hour, checksum made good", 2,
         lambda r: edited(good, AT_FRAMES, "<I", lambda _: r.randrange(216001, 1 << 32)), {400}),
        ("other rules, checksum made good", 3,
         lambda r: edited(good, AT_RULES, "<Q", lambda v: v ^ r.randrange(1, 1 << 64)), {422}),
        ("a good replay padded past 64 KiB", 0.3,
         lambda r: good + bytes(r.randrange(64 * 1024, 80 * 1024)), {413}),
        # These the board must play to judge: a handful is enough.
        ("a claimed tally changed, checksum made good", 0.15,
         lambda r: edited(good, AT_SCORE + 4 * r.randrange(6), "<i", lambda v: v + r.choice([-1, 1, 1000])), {422}),
        ("a frame run's control changed, checksum made good", 0.1,
         lambda r: control_changed(r, good, runs_at), {201, 409, 422}),
    ]


def flipped_text(r, good):
    data = bytearray(good[:-4] + b"\0\0\0\0")
    lengths, at = [], AT_TEXTS
    for _ in range(3):
        lengths.append(at)
        at += 1 + data[at]
    at = AT_TEXTS + r.randrange(texts_end(good) - AT_TEXTS)
    if at in lengths:
        data[at] = r.randrange(0x80, 0x100)  # longer than any text's field
    else:
        data[at] = r.choice([0x00, 0x07, 0x1F, 0x7F, 0x80, 0xFF])  # outside printable ASCII
    return bytes(data)


def control_changed(r, good, runs_at):
    data = bytearray(good)
    # Runs are a control byte then a length: changing only controls (0..31) keeps the walk whole.
    at = runs_at
    starts = []
    while at < len(data) - 4:
        starts.append(at)
        at += 1
        while data[at] & 0x80:
            at += 1
        at += 1
    at = r.choice(starts)
    data[at] = (data[at] + r.randrange(1, 32)) % 32
    return with_checksum(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--bodies", type=int, default=10000)
    parser.add_argument("--seed", type=int, default=412)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    good = sample_replay()
    table = kinds(good)
    weights = [k[1] for k in table]
    folder = temp_folder("fuzz")
    c = Checks("board fuzz")
    wrong = {}
    sent = {}
    try:
        with Board(os.path.abspath(args.binary), folder, args=["--rate", "0"]) as board:
            conn = board.connection()
            for i in range(args.bodies):
                name, _, make, allowed = rng.choices(table, weights)[0]
                body = make(rng)
                try:
                    status, _, _ = board.request("POST", "/api/v1/scores", body, conn)
                except OSError as e:
                    c.check("body %d (%s) was answered" % (i, name), False, "%s; %s" % (e, board.errors()))
                    break
                sent[name] = sent.get(name, 0) + 1
                if status not in allowed:
                    wrong.setdefault(name, []).append((i, status, body[:96].hex()))
            conn.close()
            for name, _, _, allowed in table:
                c.check("%s (%d sent): always %s" % (name, sent.get(name, 0), sorted(allowed)), name not in wrong,
                        wrong.get(name, [])[:3])
            status, _, _ = board.request("GET", "/api/v1/health")
            c.check("the board is up after every body", status == 200, status)
            code = board.stop()
            c.check("and stops cleanly", code == 0, code)
            errors = board.errors()
            c.check("with nothing on its error stream (no sanitizer report, no failed request)",
                    errors.strip() == "", errors)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    c.finish()


if __name__ == "__main__":
    main()
