"""Retake the pictures in docs/screenshots/ from the real game in a real window.

Not a test: run it by hand when the art changes,
    python3 tests/e2e/take_screenshots.py --game build/bottlebat
It plays one match: the title, the instructions, a pitch in flight, a strike banner,
the room seen through a few drinks, the game-over tallies (NEW BEST!, the table being new).

    python3 tests/e2e/take_screenshots.py --game build/bottlebat --overlays
takes instead, in a few minutes, what lies over the room: the settings screen, the hall
of fame and a replay in attract mode (over best scores the bot of build/tests/long_run
plays first) and the pause."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import AISLE, Batter, Game, HarnessError, Xvfb  # noqa: E402

OUT = os.path.join(harness.REPO_ROOT, "docs", "screenshots")
DRUNK_WAIT_SECONDS = 75


def save(img, name):
    path = img.save(os.path.join(OUT, name))
    print("saved", os.path.relpath(path, harness.REPO_ROOT), flush=True)


def ball_in_flight(game, timeout=60):
    """A full-screen picture with a pitch halfway down the aisle."""
    ref = harness._white_mask(game.grab(AISLE))
    seen_enter = False
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        blobs = harness.find_blobs(game.grab(AISLE), ref)
        if not seen_enter:
            seen_enter = any(b[0] >= 800 for b in blobs)
            time.sleep(0.02)
            continue
        if any(420 <= b[0] <= 640 for b in blobs):
            return game.grab()
    raise HarnessError("no pitch seen in flight")


def banner(game, before, seconds=8.0):
    """The frame, among those of the next few seconds, whose middle differs most from
    `before`: the STRIKE or BALL banner over the room."""
    best, best_diff = None, -1.0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        img = game.grab()
        d = img.crop(340, 230, 600, 200).diff_fraction(before.crop(340, 230, 600, 200), threshold=60)
        if d > best_diff:
            best, best_diff = img, d
        time.sleep(0.15)
    return best


def body(args, checks):
    os.makedirs(OUT, exist_ok=True)
    if args.overlays:
        return overlays(args, checks)
    # A table of its own, empty: the match is the first and best, and its game over says NEW BEST!.
    data = tempfile.mkdtemp(prefix="bottlebat-shots-")
    with Xvfb(args.artifacts) as x, Game(x, args.game, os.path.join(args.artifacts, "game.log"),
                                                      data_dir=data) as game:
        game.find_window()
        game.focus()
        game.wait_for(harness.is_title, 30, "the title")
        time.sleep(1.5)
        save(game.grab(), "title.png")
        game.press("z")
        game.wait_for(harness.is_instructions, 20, "the instructions")
        time.sleep(0.5)
        save(game.grab(), "instructions.png")
        game.press("z")
        before = game.wait_for(harness.hud_visible, 20, "play")

        save(ball_in_flight(game), "play.png")
        save(banner(game, before), "banner.png")

        # Let a few more pitches go by unswung for drinks, then show the room through
        # them.  Each unswung pitch takes about 500 frames (wait, wind-up, flight and
        # the pause after a strike): give the slow software renderer time for three.
        time.sleep(DRUNK_WAIT_SECONDS)
        save(game.grab(), "drunk.png")

        batter = Batter(game)
        deadline = time.monotonic() + 15 * 60
        while time.monotonic() < deadline:
            batter.follow_pitch(timeout=4.0)
            screen = game.grab()
            if harness.is_game_over(screen):
                time.sleep(1.0)
                over = game.grab()
                save(over, "game_over.png")
                save(over, "game_over_new_best.png")
                break
        else:
            raise HarnessError("no game-over screen")
        game.press("Escape", hold=0.15)
        checks.check("screenshots taken, game exited with status 0", game.wait_exit(5) == 0)


def dimmed_with_heading(img):
    """The room dimmed under a panel with a big white heading (settings, hall of fame)."""
    def bright(r, g, b):
        return r > 235 and g > 235 and b > 235
    return img.crop(0, 0, 1280, 150).count(bright, step=4) < 5 and img.crop(300, 196, 680, 76).count(bright, step=2) > 200


def overlays(args, checks):
    data = tempfile.mkdtemp(prefix="bottlebat-shots-")
    long_run = args.long_run or os.path.join(os.path.dirname(args.game), "tests", "long_run")
    # Two regulars' matches, played by the long run's bot, make the hall of fame.
    for seed, name in ((412, "MAUD"), (413, "OTTO")):
        env = dict(os.environ, BOTTLEBAT_DATA_DIR=data, USER=name)
        subprocess.run([long_run, "--matches", "6", "--seed", str(seed)], env=env, check=True,
                       cwd=harness.REPO_ROOT, stdout=subprocess.DEVNULL)
    try:
        with Xvfb(args.artifacts) as x, Game(x, args.game, os.path.join(args.artifacts, "game.log"),
                                              data_dir=data) as game:
            game.find_window()
            game.focus()
            game.wait_for(harness.is_title, 60, "the title")
            game.press("s")
            game.wait_for(dimmed_with_heading, 30, "the settings")
            time.sleep(0.5)
            save(game.grab(), "settings.png")
            # Up from the name wraps round to DONE, and Z there closes the screen (on the
            # name's line S is a letter).
            game.press("Up")
            game.press("z")
            game.wait_for(lambda img: harness.is_title(img) and not dimmed_with_heading(img), 30, "the title again")
            # Nobody touches anything: the hall of fame, then the best match's replay.
            game.wait_for(dimmed_with_heading, 120, "the hall of fame", interval=0.5)
            time.sleep(0.5)
            save(game.grab(), "hall_of_fame.png")
            game.wait_for(harness.hud_visible, 120, "the attract replay", interval=0.5)
            save(ball_in_flight(game), "attract_replay.png")
            game.press("space")
            game.wait_for(harness.is_title, 30, "the title after the replay")
            game.press("z")
            game.wait_for(harness.is_instructions, 30, "the instructions")
            game.press("z")
            game.wait_for(harness.hud_visible, 30, "play")
            ball_in_flight(game)
            game.press("p", hold=0.05)
            time.sleep(1.0)
            save(game.grab(), "pause.png")
            game.press("Escape", hold=0.15)
            checks.check("overlay screenshots taken, game exited with status 0", game.wait_exit(10) == 0)
    finally:
        shutil.rmtree(data, ignore_errors=True)


def options(ap):
    ap.add_argument("--overlays", action="store_true", help="the overlays' pictures instead of a match's")
    ap.add_argument("--long-run", help="the long_run tool that plays the best scores (default: beside the game)")


if __name__ == "__main__":
    harness.run_main("take_screenshots", body, extra_args=options)
