"""The game must survive any one of its data files being gone or cut short: it opens,
goes title -> instructions -> play on Z, plays a moment and leaves on Escape with
status 0.  Every file the game loads is tried missing and truncated to half its size,
then once with a picture, a font, a sound and the shader all broken together.

The runs share out between two X servers, each with its own copy of the data, so two
games start at once.  With --quick (make test) only the mixed case runs."""

import os
import queue
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Game, HarnessError, Xvfb  # noqa: E402

NAME = "test_bad_data"

PICTURES = (["gfx/tex_ball.png", "gfx/tex_strike.png", "gfx/tex_title.png"]
            + ["gfx/tex_emoji_%d.png" % i for i in range(1, 5)]
            + ["gfx/tex_counter_3.png", "gfx/tex_back_wall.png", "gfx/tex_back_decal.png",
               "gfx/tex_background.png", "gfx/tex_front_wall.png", "gfx/tex_16x.png", "gfx/tex_32x.png",
               "gfx/tex_doors.png", "gfx/box_tex.png"]
            + ["gfx/tex_rack_%d.png" % i for i in range(1, 9)])
FONTS = ["gfx/16x_bubble.png", "gfx/3x_square.png"]
SOUNDS = ["sfx/%03d.wav" % n for n in list(range(2, 12)) + list(range(20, 26))] + ["sfx/bar_ambience.wav"]
SHADER = ["shader/chroma.fs"]
ASSETS = PICTURES + FONTS + SOUNDS + SHADER

# The mixed case: one of each kind at once, some gone and some cut.
COMBINED = [("gfx/tex_32x.png", "truncated"), ("gfx/16x_bubble.png", "missing"),
            ("sfx/004.wav", "truncated"), ("shader/chroma.fs", "truncated")]


def break_file(path, how):
    if how == "missing":
        os.remove(path)
    else:
        size = os.path.getsize(path)
        with open(path, "r+b") as f:
            f.truncate(size // 2)


def one_run(x, args, data_dir, label):
    """Title, Z to instructions, Z to play, a moment of play, Escape.  Returns (ok, detail)."""
    started = time.monotonic()
    ok, detail = _one_run(x, args, data_dir, label)
    return ok, ("%.1f s" % (time.monotonic() - started)) + ("; " + detail if detail else "")


# Safety nets, not measures: on a busy machine the software-rendered game may draw only
# a few frames a second, and the title and the instructions each fade out over dozens.
WINDOW_TIMEOUT = 60
FIRST_FRAME_TIMEOUT = 60
PLAY_TIMEOUT = 120
EXIT_TIMEOUT = 30
# The strip along the top where play's HUD labels sit: cheaper to grab than the screen.
HUD_STRIP = (0, 0, harness.SCREEN_W, 64)


def _one_run(x, args, data_dir, label):
    log = os.path.join(args.artifacts, "logs", label.replace("/", "_").replace(" ", "_") + ".log")
    with Game(x, args.game, log, cwd=data_dir) as game:
        try:
            game.find_window(timeout=WINDOW_TIMEOUT)
            game.focus()
            # Wait for the first frame, so the keys below meet a running title.
            game.wait_for(lambda im: im.colour_count() >= 2, FIRST_FRAME_TIMEOUT, "a first frame")
            time.sleep(0.5)
            # Z leaves the title; the title lingers a little, then the instructions wait
            # for their own Z.  The frame rate under Xvfb varies, so keep offering Z
            # (harmless in play with no ball in the air) until the HUD shows.
            # Play's HUD labels are drawn even with the default font.
            game.press("z")
            deadline = time.monotonic() + PLAY_TIMEOUT
            last = time.monotonic()
            while not harness.hud_visible(game.grab(HUD_STRIP)):
                if time.monotonic() > deadline:
                    raise HarnessError("no play screen %d s after the first Z" % PLAY_TIMEOUT)
                if time.monotonic() - last > 1.5:
                    game.press("z")
                    last = time.monotonic()
                time.sleep(0.1)
            time.sleep(1.5)
            game.assert_alive("during play")
            game.press("Escape", hold=0.15)
            status = game.wait_exit(EXIT_TIMEOUT)
            if status is None:
                return False, "still running %d s after Escape (hang?)" % EXIT_TIMEOUT
            if status != 0:
                return False, "exit status %d; log tail:\n%s" % (status, game.log_tail())
            return True, ""
        except HarnessError as exc:
            try:
                game.grab().save(log[:-4] + ".png")
            except Exception:
                pass
            return False, str(exc)


def cases(args):
    """(label, [(file, how), ...]) for every run, the intact copy first."""
    if args.quick:
        return [("combined", COMBINED)]
    runs = [("intact data", [])]
    for rel in [a for a in ASSETS if args.only in a]:
        runs += [("%s %s" % (rel, how), [(rel, how)]) for how in ("missing", "truncated")]
    if not args.only:
        runs.append(("combined", COMBINED))
    return runs


def check_label(label, broken):
    if label == "combined":
        return "combined: " + ", ".join("%s %s" % c for c in broken)
    return "intact data copy" if not broken else label


def run_case(x, args, data, label, broken):
    """Breaks the files of one case in this worker's data copy, runs, puts them back."""
    kept = []
    try:
        for rel, how in broken:
            path = os.path.join(data, rel)
            if not os.path.isfile(path):
                return False, "the data folder has no %s to break" % rel
            shutil.copy2(path, path + ".keep")
            kept.append(path)
            break_file(path, how)
        return one_run(x, args, data, label)
    finally:
        for path in kept:
            os.replace(path + ".keep", path)


def worker(n, args, tmp, todo, results):
    """One X server and one data copy; takes cases until none are left."""
    data = harness.make_data_copy(os.path.join(tmp, "data-%d" % n))
    with Xvfb(os.path.join(args.artifacts, "x%d" % n)) as x:
        while True:
            try:
                index, (label, broken) = todo.get_nowait()
            except queue.Empty:
                return
            try:
                ok, detail = run_case(x, args, data, label, broken)
            except HarnessError as exc:
                ok, detail = False, str(exc)
            results.put((index, label, broken, ok, detail))


def body(args, checks):
    runs = cases(args)
    todo = queue.Queue()
    for item in enumerate(runs):
        todo.put(item)
    results = queue.Queue()
    jobs = max(1, min(args.jobs, len(runs)))
    tmp = tempfile.mkdtemp(prefix="bottlebat-baddata-")
    start = time.monotonic()
    failures = []
    threads = []

    def work(n):
        try:
            worker(n, args, tmp, todo, results)
        except BaseException as exc:  # a worker that cannot start its X server fails the test
            failures.append(exc)

    try:
        threads = [threading.Thread(target=work, args=(n,), daemon=True) for n in range(jobs)]
        for t in threads:
            t.start()
        reported = 0
        while reported < len(runs):
            try:
                index, label, broken, ok, detail = results.get(timeout=1.0)
            except queue.Empty:
                if not any(t.is_alive() for t in threads):
                    break
                continue
            checks.check(check_label(label, broken), ok, detail)
            reported += 1
        for t in threads:
            t.join()
        for exc in failures:
            checks.error("a worker", exc)
        if reported < len(runs):
            checks.check("every case ran", False, "%d of %d reported" % (reported, len(runs)))
        print("%d runs on %d X servers took %.0f s" % (len(runs), jobs, time.monotonic() - start))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    def options(ap):
        ap.add_argument("--only", default="",
                        help="try only the files whose path contains this (the mixed case is left out)")
        ap.add_argument("--quick", action="store_true", help="only the mixed case")
        ap.add_argument("--jobs", type=int, default=2, help="games running at once, each on its own X server")

    harness.run_main(NAME, body, options)
