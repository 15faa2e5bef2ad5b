"""The game must survive any one of its data files being gone or cut short: it opens,
goes title -> instructions -> play on Z, plays a moment and leaves on Escape with
status 0.  Every file the game loads is tried missing and truncated to half its size,
then once with a picture, a font, a sound and the shader all broken together."""

import os
import shutil
import sys
import tempfile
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
SOUNDS = ["sfx/%03d.wav" % n for n in list(range(2, 12)) + list(range(20, 26))]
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
    # A game that is alive but whose window never shows on our display met the X set-up,
    # not the broken file (seen once in ~90 runs: the game reported another server's screen).
    # One more try; a game that dies or hangs fails either way.
    if not ok and detail.startswith("no window named"):
        print("retry %s: %s" % (label, detail))
        ok, detail = _one_run(x, args, data_dir, label)
    return ok, ("%.1f s" % (time.monotonic() - started)) + ("; " + detail if detail else "")


def _one_run(x, args, data_dir, label):
    log = os.path.join(args.artifacts, "logs", label.replace("/", "_").replace(" ", "_") + ".log")
    with Game(x, args.game, log, cwd=data_dir) as game:
        try:
            game.find_window(timeout=20)
            game.focus()
            # Wait for the first frame, so the keys below meet a running title.
            game.wait_for(lambda im: im.colour_count() >= 2, 15, "a first frame")
            time.sleep(0.5)
            # Z leaves the title; the title lingers a little, then the instructions wait
            # for their own Z.  The frame rate under Xvfb varies, so keep offering Z
            # (harmless in play with no ball in the air) until the HUD shows.
            # Play's HUD labels are drawn even with the default font.
            game.press("z")
            deadline = time.monotonic() + 20
            last = time.monotonic()
            while not harness.hud_visible(game.grab()):
                if time.monotonic() > deadline:
                    raise HarnessError("no play screen 20 s after the first Z")
                if time.monotonic() - last > 1.5:
                    game.press("z")
                    last = time.monotonic()
                time.sleep(0.1)
            time.sleep(1.5)
            game.assert_alive("during play")
            game.press("Escape", hold=0.15)
            status = game.wait_exit(5)
            if status is None:
                return False, "still running 5 s after Escape (hang?)"
            if status != 0:
                return False, "exit status %d; log tail:\n%s" % (status, game.log_tail())
            return True, ""
        except HarnessError as exc:
            try:
                game.grab().save(log[:-4] + ".png")
            except Exception:
                pass
            return False, str(exc)


def body(args, checks):
    tmp = tempfile.mkdtemp(prefix="bottlebat-baddata-")
    try:
        data = harness.make_data_copy(os.path.join(tmp, "data"))
        with Xvfb(args.artifacts) as x:
            start = time.monotonic()
            ok, detail = one_run(x, args, data, "intact data")
            checks.check("intact data copy", ok, detail)

            for rel in [a for a in ASSETS if args.only in a]:
                path = os.path.join(data, rel)
                for how in ("missing", "truncated"):
                    label = "%s %s" % (rel, how)
                    if not os.path.isfile(path):
                        checks.check(label, False, "the data folder has no %s to break" % rel)
                        continue
                    keep = path + ".keep"
                    shutil.copy2(path, keep)
                    try:
                        break_file(path, how)
                        ok, detail = one_run(x, args, data, label)
                    finally:
                        os.replace(keep, path)
                    checks.check(label, ok, detail)

            if args.only:
                return
            label = "combined: " + ", ".join("%s %s" % c for c in COMBINED)
            kept = []
            try:
                for rel, how in COMBINED:
                    path = os.path.join(data, rel)
                    if not os.path.isfile(path):
                        raise HarnessError("the data folder has no %s to break" % rel)
                    shutil.copy2(path, path + ".keep")
                    kept.append(path)
                    break_file(path, how)
                ok, detail = one_run(x, args, data, "combined")
                checks.check(label, ok, detail)
            finally:
                for path in kept:
                    os.replace(path + ".keep", path)
            print("all runs took %.0f s" % (time.monotonic() - start))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    harness.run_main(NAME, body, lambda ap: ap.add_argument(
        "--only", default="", help="try only the files whose path contains this (the mixed case is left out)"))
